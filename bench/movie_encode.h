// Shared by the movie benchmarks that write their own clips.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace movie_bench {

// Sends one frame (null: flushes the encoder) and writes every packet that comes out; false when
// the encoder or the muxer fails.
inline bool Encode(AVFormatContext* out, AVCodecContext* c, AVStream* s, const AVFrame* f)
{
    if (avcodec_send_frame(c, f) < 0) return false;
    AVPacket* p = av_packet_alloc();
    int r;
    while ((r = avcodec_receive_packet(c, p)) >= 0) {
        av_packet_rescale_ts(p, c->time_base, s->time_base);
        p->stream_index = s->index;
        if (av_interleaved_write_frame(out, p) < 0) r = -1;
        if (r < 0) break;
    }
    av_packet_free(&p);
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

// Flushes the clip's encoders (null: none), writes its trailer, and frees its muxer, encoders and
// frames; true when all went well and ok was.
inline bool FinishClip(bool ok, AVFormatContext* out, AVCodecContext* vc, AVStream* vs, AVCodecContext* ac,
                       AVStream* as, AVFrame* picture, AVFrame* sound)
{
    ok = ok && (!vc || Encode(out, vc, vs, nullptr)) && (!ac || Encode(out, ac, as, nullptr)) &&
         av_write_trailer(out) >= 0;
    av_frame_free(&picture);
    av_frame_free(&sound);
    if (out->pb) avio_closep(&out->pb);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    avformat_free_context(out);
    return ok;
}

}  // namespace movie_bench

// Movie files the movie tests of threads write: grey pictures, one a second.
#pragma once
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

// Writes a movie file (MOV unless another container is named) of count width x height grey
// pictures at fps a second (PNG: quick to write, as slow to decode as any; H.264: decoded on
// libavcodec's frame threads when large); false when the encoder or the muxer refuses.
// With noise the pictures are noise instead, which compresses to nothing: the file is as large as
// its pictures.
inline bool WriteMovie(const std::string& path, AVCodecID codecId, int width, int height, int count,
                       const char* container = "mov", bool noise = false, int fps = 1)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(codecId);
    AVStream* stream = codec ? avformat_new_stream(out, nullptr) : nullptr;
    AVCodecContext* encoder = stream ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const AVPixelFormat format = codecId == AV_CODEC_ID_PNG ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
    bool ok = encoder && picture && packet;
    if (ok) {
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = format;
        encoder->time_base = AVRational{1, fps};
        encoder->compression_level = 1;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        stream->time_base = encoder->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "ultrafast", 0);
        ok = avcodec_open2(encoder, codec, &options) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
             avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
        av_dict_free(&options);
    }
    for (int i = 0; ok && i <= count; ++i) {
        if (i < count) {
            picture->format = format;
            picture->width = width;
            picture->height = height;
            ok = av_frame_get_buffer(picture, 0) >= 0;
            for (int plane = 0; ok && plane < 3 && picture->data[plane]; ++plane) {
                const int rows = plane == 0 ? height : (height + 1) / 2;
                const size_t bytes = static_cast<size_t>(picture->linesize[plane]) * rows;
                std::memset(picture->data[plane], plane == 0 ? 40 + 40 * i : 128, bytes);
                uint32_t seed = 2463534242u + static_cast<uint32_t>(i);
                for (size_t b = 0; noise && b < bytes; ++b) {
                    seed ^= seed << 13;
                    seed ^= seed >> 17;
                    seed ^= seed << 5;
                    picture->data[plane][b] = static_cast<uint8_t>(seed);
                }
            }
            picture->pts = i;
        }
        ok = ok && avcodec_send_frame(encoder, i < count ? picture : nullptr) >= 0;
        av_frame_unref(picture);
        while (ok && avcodec_receive_packet(encoder, packet) >= 0) {
            packet->duration = 1;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok = av_interleaved_write_frame(out, packet) >= 0;
        }
    }
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}


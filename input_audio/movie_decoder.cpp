// The movie decoder: libavformat demuxes, libavcodec decodes, libswscale makes RGBA pictures
// and libswresample makes the device's 16-bit stereo sound; on the caller's thread, but for the
// calls that may block for long: the file's reads run on the reader's thread, the opening and
// the picture decoder's calls on the decoder's own, which the caller waits for only as long as
// it chooses.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "input_audio/movie.h"
#include "input_audio/movie_colour_internal.h"
#include "input_audio/movie_decode_thread_internal.h"
#include "input_audio/movie_file_input_internal.h"
#include "input_audio/movie_packet_queue_internal.h"
#include "input_audio/movie_reader_internal.h"
#include "input_audio/movie_sound_line_internal.h"
#include "input_audio/movie_time_line_internal.h"
#include "platform/audio.h"
#include "runtime/clock.h"

namespace {

// Pictures are decoded at most this large on a side (any GL texture size holds them).
inline constexpr int PICTURE_SIDE_MAX = 2048;
// Threads a picture decoder uses at most: libavcodec's frame threads each hold a picture and
// delay the pictures by one packet, and beyond this many a high-definition picture gains little.
inline constexpr int DECODE_THREADS_MAX = 8;
// A picture decoder takes one thread per this many pixels of its pictures (at least one, at most
// the cores and DECODE_THREADS_MAX): one keeps pace with pictures of 640 x 480, and small
// movies spare the threads' start and delay.
inline constexpr int64_t PIXELS_PER_DECODE_THREAD = 640 * 480;
// Source sizes beyond this are not pictures but broken headers.
inline constexpr int SOURCE_SIDE_MAX = 16384;
// A picture's repeat field counts half pictures; beyond H.264's tripling (4) it is broken.
inline constexpr int REPEAT_MAX = 4;
// A picture's length its packet states beyond this (ms) is not taken: the stream's frame rate
// counts then, as for a packet that states none.
inline constexpr double PICTURE_MS_MAX = 10 * 1000.0;
// Sound rates beyond this (Hz, the highest of real sound) are broken headers too: the resampler's
// filter grows with the rate it brings down, to 700 MB at 500 MHz.
inline constexpr int SOUND_RATE_MAX = 768000;
// Rows of the converter's target are padded to this many bytes: its vector code writes whole
// blocks of pixels per row, and cuts a row short where the stride leaves no room for a block.
inline constexpr int CONVERTED_ROW_ALIGN = 64;
// The container formats a movie file comes in. Formats that name other files (playlists,
// concatenation lists, image sequences) or that are not files at all are refused.
constexpr const char* MOVIE_FORMATS = "avi,mov,mp4,matroska,webm,mpeg,mpegts,asf,flv,ogg,wav,mp3";
// Theora's header packets (0x80 identification, 0x81 comment, 0x82 setup) have this bit set in
// their first byte, its pictures' packets never. libavformat's Ogg demuxer reads the first link's
// headers as the stream's extradata; those of the next link of a chain (Ogg files joined end to
// end) it hands on as packets of the same stream.
inline constexpr uint8_t THEORA_HEADER_BIT = 0x80;
inline constexpr int THEORA_HEADER_COUNT = 3;
// Theora's extradata gives each header's size in two bytes.
inline constexpr size_t THEORA_HEADER_SIZE_MAX = 0xFFFF;

int64_t SaturatingMs(double ms)
{
    if (!(ms > 0)) return 0;
    if (ms > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(ms);
}

// Bytes one decoded picture of the stream holds: by its pixel format when the stream states one,
// else as four bytes a pixel (no format holds more but for deep ones, which state theirs).
int64_t DecodedPictureBytes(const AVCodecParameters* par)
{
    const int64_t w = std::max(par->width, 0);
    const int64_t h = std::max(par->height, 0);
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    if (!format) return w * h * 4;
    const int64_t bits = av_get_padded_bits_per_pixel(format);
    return bits > 0 ? w * h * bits / 8 : w * h * 4;
}

// A picture decoder of large pictures decodes on libavcodec's threads (by frames and by slices,
// as the codec can), so that high-definition pictures keep pace; others on one thread. Frame
// threads each hold a picture: as many as fit the picture bound (MOVIE_PICTURE_BYTES_QUEUED_MAX);
// where not even two fit, the threads decode by slices only, which hold none.
AVCodecContext* OpenCodec(const AVCodecParameters* par)
{
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const int64_t pixels = int64_t{std::max(par->width, 0)} * std::max(par->height, 0);
        const int64_t wanted = std::min<int64_t>(pixels / PIXELS_PER_DECODE_THREAD, DECODE_THREADS_MAX);
        const int64_t threads = std::clamp<int64_t>(wanted, 1, std::max(av_cpu_count(), 1));
        const int64_t fitting = static_cast<int64_t>(MOVIE_PICTURE_BYTES_QUEUED_MAX) /
                                std::max<int64_t>(DecodedPictureBytes(par), 1);
        if (fitting >= 2) {
            c->thread_count = static_cast<int>(std::min(threads, fitting));
            c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        } else {
            c->thread_count = static_cast<int>(threads);
            c->thread_type = FF_THREAD_SLICE;
        }
    }
    if (avcodec_parameters_to_context(c, par) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// Theora's headers laid out as libavformat lays out its extradata: each behind its size, two
// bytes big-endian. Empty when one is too large for that.
std::vector<uint8_t> TheoraExtradata(const std::vector<uint8_t> (&headers)[THEORA_HEADER_COUNT])
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& h : headers) {
        if (h.size() > THEORA_HEADER_SIZE_MAX) return {};
        out.push_back(static_cast<uint8_t>(h.size() >> 8));
        out.push_back(static_cast<uint8_t>(h.size()));
        out.insert(out.end(), h.begin(), h.end());
    }
    return out;
}

// ms one picture of the stream lasts by its frame rate; 0 when unknown. The frame rate
// libavformat guesses may be far out where few packets are stamped (a third of H.264's in an
// MPEG program stream): a picture's own length (PictureMs) comes first.
double RateMs(AVFormatContext* format, AVStream* stream)
{
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    return rate.num > 0 && rate.den > 0 ? 1000.0 * rate.den / rate.num : 0.0;
}

// A picture's length in ms: as its packet states it (the container's, or the parser's from the
// codec's rate and repeat field) in the stream's time base, else the stream's rateMs stretched by
// the picture's repeat field (MPEG-2's 3:2 pull-down, H.264's picture structure: each repeat adds
// half a picture); 0 unknown. It reads the frame alone, not the file's streams.
double PictureMs(const AVFrame* frame, AVRational base, double rateMs)
{
    if (base.num > 0 && base.den > 0) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const int64_t stated = frame->duration;
#else
        const int64_t stated = frame->pkt_duration;
#endif
        const double ms = static_cast<double>(stated) * 1000.0 * base.num / base.den;
        if (stated > 0 && ms <= PICTURE_MS_MAX) return ms;
    }
    if (!(rateMs > 0)) return 0.0;
    const int repeat = std::clamp(frame->repeat_pict, 0, REPEAT_MAX);
    return rateMs * (1 + repeat / 2.0);
}

// The layout the resampler takes for these channels: their own when they name it, else the
// usual one for their count.
void InputLayout(const AVChannelLayout& channels, AVChannelLayout* in)
{
    if (channels.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&channels) == 0) {
        av_channel_layout_default(in, std::max(1, channels.nb_channels));
    } else {
        av_channel_layout_copy(in, &channels);
    }
}

// Times a demuxer that found no packet is asked again once the file's reads fail: each read
// fails at once, and a demuxer gives out what it holds within a call or two.
inline constexpr int RETRIES_STOPPED_MAX = 16;
// ms between the looks at the caller's interrupt hook while an opening is waited for.
inline constexpr double ANSWER_EVERY_MS = 10.0;
// Bytes a file's opening reads at most for its streams' probe, and for a WAV header's walk over its
// chunks: past them, the reads end there as at the file's end, and the probe and the walk end
// with what they found. Zeros after a file's content (a file allocated ahead of it) yield no
// packet and no chunk, and the demuxers would scan gigabytes of them: the probe of a short MPEG
// program or transport stream at 100 MB a second, the WAV header 8 bytes at a time, asking the
// file's size at each. An honest probe reads its packets' 5 MB (libavformat's probe size) and
// the container's bytes around them, and an honest WAV header reads a few chunks (a cover picture
// in an ID3 chunk the largest) and skips its sound by a seek. The reads go on from there once the
// file is open: the play's own rule ends a tail that yields nothing (see MovieDecoder::EndHere).
inline constexpr int64_t PROBE_BYTES_MAX = int64_t{32} << 20;
inline constexpr int64_t WAV_HEADER_BYTES_MAX = int64_t{8} << 20;
// ms an opening waits at most for decoders being freed (see WaitForFewerFrees): they free within
// seconds, as the picture decoder's last call ends, even on a loaded machine.
inline constexpr double FREES_WAIT_MS_MAX = 60 * 1000.0;

// The interrupt callback of a file being opened and read: set, the library's calls end.
int Stopped(void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; }

}  // namespace

struct MovieDecoder::Impl {
    // The file libavformat reads (closed after format).
    MovieFileInput input;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler is set up to take.
    AVChannelLayout soundLayout{};
    int soundFormat = AV_SAMPLE_FMT_NONE;
    int soundRate = 0;
    // The converter's RGBA target, rows padded to CONVERTED_ROW_ALIGN; each picture gets a copy.
    uint8_t* converted[4] = {};
    int convertedStrides[4] = {};
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int width = 0;
    int height = 0;
    // The pixel shape the stream states (width to height; 0:1 unknown) and the quarter turns
    // clockwise its display matrix states.
    AVRational shape{0, 1};
    int turns = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    // The picture size set by SetPictureSize; 0: the source size (within PICTURE_SIDE_MAX).
    int targetWidth = 0;
    int targetHeight = 0;
    std::string path;
    int lengthMs = 0;
    int64_t originMs = 0;
    // The sound made and not yet given out, and its place on the pass's time line.
    MovieSoundLine soundLine;
    std::vector<int16_t> made;  // the resampler's output before it goes on the line
    // Pictures' packets read on while the picture queue is full, to reach the sound stored behind
    // them.
    PacketQueue picturePackets;
    // The file's time line: the packets' stamps moved where a stream breaks, and the pictures'
    // presentation stamps that stray on their own.
    MovieTimeLine timeLine;
    MoviePicturePlaces picturePlaces;
    // The headers the picture decoder was opened with (its extradata), and those of the next link
    // of an Ogg chain: collected as its header packets come, and once whole, when they differ from
    // those of the pictures read before them (readHeaders), carried by the link's first picture
    // packet as new extradata. The decoder gives out the pictures it holds and is opened again with
    // them when that packet is its next (videoSwitching meanwhile).
    std::vector<uint8_t> pictureHeaders;
    std::vector<uint8_t> readHeaders;
    std::vector<uint8_t> linkHeaders[THEORA_HEADER_COUNT];
    std::vector<uint8_t> nextHeaders;
    bool videoSwitching = false;
    bool demuxEnded = false;
    // The picture decoder was told the file ended: its last pictures come out as the queue takes
    // them.
    bool videoDraining = false;
    bool videoEnded = true;
    bool audioEnded = true;
    std::deque<MoviePicture> pictures;
    // The decoder's thread: it opens the file, and runs the picture decoder's calls, one job at a
    // time; while videoJob is out, the caller's thread leaves the picture decoder alone.
    DecodeWorker worker;
    VideoJob videoJob;
    bool videoJobOut = false;
    // ms (ClockMs) by which DecodeAhead returns; a job not done by then is taken at a later call.
    double untilMs = MOVIE_NO_DEADLINE;
    // Set once the decoder is given up or done with: the file's calls end (libavformat's interrupt
    // callback), and the reader with them.
    std::atomic<bool> stop{false};
    // The file's packets, read on the reader's thread once the file is open (ReadPacket): the
    // format's reads, the time line and the Ogg chain's headers read are the reader's from then
    // on. What the caller's thread needs of the streams is kept as they open.
    MovieReader reader;
    AVRational videoTimeBase{0, 1};
    AVRational audioTimeBase{0, 1};
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecParameters* videoParams = nullptr;  // the picture stream's, for opening its decoder again
    bool seekable = false;
    // The length is the library's guess from the bitrate (a transport stream's, say), not stated.
    bool lengthGuessed = false;
    // As the reader last found them: ms a picture lasts by the frame rate, and where the packets
    // read end on the time line.
    std::atomic<double> pictureRateMs{0.0};
    std::atomic<int64_t> lineEndMs{0};
    // What the opening on the decoder's thread found: the file opened, and its length stated.
    bool opened = false;
    bool lengthStated = false;
    // Where no length is stated: where the packets read so far end on the time line (a picture's
    // packet without a duration lasting one picture by the frame rate), measured by the reader as
    // it reads; the length once the file is read through.
    MovieTimeLine lengthLine;
    std::atomic<int64_t> measuredMs{0};

    ~Impl();
    // Full when one more picture would pass the count or the byte bound (one always fits).
    bool QueueFull() const { return Room() == 0; }
    bool ReadAheadFull() const { return QueueFull() && picturePackets.Bytes() >= MOVIE_PACKET_BYTES_QUEUED_MAX; }
    bool OpenFile(const std::string& name);
    bool OpenVideo();
    void ReadShape(AVStream* stream);
    bool SetTarget(int w, int h);
    bool OpenAudio();
    bool SetUpResampler(const AVChannelLayout& channels, int sampleFormat, int rate);
    bool OpenAnswering(const std::string& name, MovieInterruptHook hook, bool& interrupted);
    size_t Room() const;
    void StartVideo(const AVPacket* p, bool send);
    bool TakeVideo(double until);
    void BeginTimeLine(bool discontinuous);
    int TimeLineStream(const AVPacket* p) const;
    void PlaceOnLine(MovieTimeLine& line, AVPacket* p, bool move, int64_t duration) const;
    void ContinueStamps(AVPacket* p);
    void KeepTimeBase(AVPacket* p) const;
    void KeepStreams();
    int ReadPacket(AVPacket* p, std::optional<double>& lineEndS);
    void StartReading();
    std::optional<int> StatedLength() const;
    void Measure(AVPacket* p);
    double LineMs(std::optional<long double> s) const;
    bool TakeHeader(const AVPacket* p);
    bool BringsNewHeaders(const AVPacket* p) const;
    void SwitchVideo();
    void ReopenVideo();
    void SendVideo(const AVPacket* p);
    void ReceivePictures();
    void SendAudio(const AVPacket* p);
    void TakePicture();
    void TakeSound(const AVFrame* f);
    void Resample(const AVFrame* f);
    bool SoundAheadFull(const std::vector<int16_t>& sound) const;
    void GiveSound(std::vector<int16_t>& sound, size_t soundWanted);
    bool FeedPicture();
    bool ReadOne(bool wantSound);
    void EndOfFile(bool wantSound);
};

MovieDecoder::Impl::~Impl()
{
    // The reader ends at its next read, before the file it reads is closed.
    reader.Stop();
    reader.Finish();
    avcodec_parameters_free(&videoParams);
    videoJob.Clear();
    sws_freeContext(scaler);
    av_freep(&converted[0]);
    swr_free(&resampler);
    av_channel_layout_uninit(&soundLayout);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avformat_close_input(&format);
}

bool MovieDecoder::Impl::OpenVideo()
{
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    const AVCodecParameters* par = format->streams[index]->codecpar;
    // A zero or absurd size is a movie without a picture: the sound still plays.
    if (par->width <= 0 || par->height <= 0 || par->width > SOURCE_SIDE_MAX || par->height > SOURCE_SIDE_MAX) return false;
    double shrink = std::min(1.0, static_cast<double>(PICTURE_SIDE_MAX) / std::max(par->width, par->height));
    video = OpenCodec(format->streams[index]->codecpar);
    if (!video) return false;
    if (!SetTarget(static_cast<int>(par->width * shrink), static_cast<int>(par->height * shrink))) {
        avcodec_free_context(&video);
        return false;
    }
    videoIndex = index;
    width = par->width;
    height = par->height;
    if (par->extradata) pictureHeaders.assign(par->extradata, par->extradata + par->extradata_size);
    readHeaders = pictureHeaders;
    ReadShape(format->streams[index]);
    videoEnded = false;
    return true;
}

// A Theora header packet of the pictures' stream is taken as a header of the next link of an Ogg
// chain, never decoded as a picture; true when the packet was one.
bool MovieDecoder::Impl::TakeHeader(const AVPacket* p)
{
    if (videoCodec != AV_CODEC_ID_THEORA || p->size <= 0 ||
        !(p->data[0] & THEORA_HEADER_BIT)) {
        return false;
    }
    const int type = p->data[0] & ~THEORA_HEADER_BIT;
    if (type == 0) {
        for (std::vector<uint8_t>& h : linkHeaders) h.clear();
    }
    if (type < THEORA_HEADER_COUNT) linkHeaders[type].assign(p->data, p->data + p->size);
    // The setup header is the last; without the identification header before it, the set is broken
    // and the decoder keeps the headers it has.
    if (type == THEORA_HEADER_COUNT - 1 && !linkHeaders[0].empty()) {
        std::vector<uint8_t> headers = TheoraExtradata(linkHeaders);
        for (std::vector<uint8_t>& h : linkHeaders) h.clear();
        if (!headers.empty() && headers != readHeaders) {
            readHeaders = headers;
            nextHeaders = std::move(headers);
        }
    }
    return true;
}

// The packet carries Theora headers other than the picture decoder's: its decoder takes them only
// as it opens.
bool MovieDecoder::Impl::BringsNewHeaders(const AVPacket* p) const
{
    if (videoCodec != AV_CODEC_ID_THEORA) return false;
    size_t size = 0;
    const uint8_t* data = av_packet_get_side_data(p, AV_PKT_DATA_NEW_EXTRADATA, &size);
    return data && size > 0 && !std::equal(data, data + size, pictureHeaders.begin(), pictureHeaders.end());
}

// The picture decoder is drained, its pictures taken as the queue has room; once it has given
// out the last, it is opened again with the next packet's headers (see ReceivePictures).
void MovieDecoder::Impl::SwitchVideo()
{
    if (videoSwitching) {
        ReceivePictures();
        return;
    }
    videoSwitching = true;
    SendVideo(nullptr);
}

// Opens the picture decoder again with the headers the next packet carries; when it does not
// open, the pictures end there.
void MovieDecoder::Impl::ReopenVideo()
{
    size_t size = 0;
    const uint8_t* data = av_packet_get_side_data(picturePackets.Front(), AV_PKT_DATA_NEW_EXTRADATA, &size);
    videoSwitching = false;
    videoDraining = false;
    avcodec_free_context(&video);
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (par && data && videoParams && avcodec_parameters_copy(par, videoParams) >= 0) {
        av_freep(&par->extradata);
        par->extradata_size = 0;
        par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata) {
            std::memcpy(par->extradata, data, size);
            par->extradata_size = static_cast<int>(size);
            video = OpenCodec(par);
        }
    }
    avcodec_parameters_free(&par);
    if (!video) {
        videoEnded = true;
        return;
    }
    pictureHeaders.assign(data, data + size);
}

// The pixel shape as the stream or its container states it, and the turn its display matrix
// states.
void MovieDecoder::Impl::ReadShape(AVStream* stream)
{
    shape = av_guess_sample_aspect_ratio(format, stream, nullptr);
    size_t bytes = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &bytes);
    turns = 0;
    if (matrix && bytes >= 9 * sizeof(int32_t)) {
        int32_t m[9];
        std::memcpy(m, matrix, sizeof m);
        turns = MovieQuarterTurns(av_display_rotation_get(m));
    }
}

// Pictures are converted to this size from now on (each side from 1 to PICTURE_SIDE_MAX); false,
// the size unchanged, when there is no memory for it.
bool MovieDecoder::Impl::SetTarget(int w, int h)
{
    w = std::clamp(w, 1, PICTURE_SIDE_MAX);
    h = std::clamp(h, 1, PICTURE_SIDE_MAX);
    uint8_t* target[4] = {};
    int strides[4] = {};
    int bytes = av_image_alloc(target, strides, w, h, AV_PIX_FMT_RGBA, CONVERTED_ROW_ALIGN);
    if (bytes < 0) return false;
    // Cleared once: the target never holds stale memory.
    std::memset(target[0], 0, static_cast<size_t>(bytes));
    av_freep(&converted[0]);
    std::copy_n(target, 4, converted);
    std::copy_n(strides, 4, convertedStrides);
    pictureWidth = w;
    pictureHeight = h;
    return true;
}

bool MovieDecoder::Impl::OpenAudio()
{
    int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    audio = OpenCodec(format->streams[index]->codecpar);
    if (!audio) return false;
    if (!SetUpResampler(audio->ch_layout, audio->sample_fmt, audio->sample_rate)) {
        swr_free(&resampler);
        avcodec_free_context(&audio);
        return false;
    }
    audioIndex = index;
    audioEnded = false;
    return true;
}

// Sets the resampler up afresh (anything it held is dropped) to take this input and make the
// device's 16-bit stereo.
bool MovieDecoder::Impl::SetUpResampler(const AVChannelLayout& channels, int sampleFormat, int rate)
{
    av_channel_layout_uninit(&soundLayout);
    InputLayout(channels, &soundLayout);
    soundFormat = sampleFormat;
    soundRate = rate;
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    int ok = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, AUDIO_RATE, &soundLayout,
                                 static_cast<AVSampleFormat>(sampleFormat), rate, 0, nullptr);
    return ok >= 0 && rate > 0 && rate <= SOUND_RATE_MAX && swr_init(resampler) >= 0;
}

// The length counts from the origin, as the pictures' times do: the streams' ends (each its first
// stamp plus its duration), else the container's duration; none when the file states neither.
// A container's own duration may count an empty lead-in before the first picture.
std::optional<int> MovieDecoder::Impl::StatedLength() const
{
    int64_t longest = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
            double tick = av_q2d(s->time_base) * 1000.0;
            double first = s->start_time != AV_NOPTS_VALUE ? static_cast<double>(s->start_time) * tick
                                                           : static_cast<double>(originMs);
            double end = first + static_cast<double>(s->duration) * tick;
            longest = std::max(longest, SaturatingMs(end - static_cast<double>(originMs)));
        }
    }
    if (longest > 0) return static_cast<int>(longest);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        return static_cast<int>(SaturatingMs(format->duration / 1000.0));
    }
    return std::nullopt;
}

// Where no length is stated, the packet goes on the line that measures it: as on the time line,
// but for a picture's packet without a duration, which lasts one picture by the frame rate.
void MovieDecoder::Impl::Measure(AVPacket* p)
{
    if (lengthStated) return;
    int64_t duration = p->duration;
    if (duration <= 0 && p->stream_index == videoIndex) {
        duration = av_rescale_q(static_cast<int64_t>(pictureRateMs.load() * 1000), AVRational{1, 1000000},
                                videoTimeBase);
    }
    PlaceOnLine(lengthLine, p, false, duration);
    measuredMs = std::max(measuredMs.load(), SaturatingMs(LineMs(lengthLine.EndS())));
}

// Seconds on the time line as ms from the origin; 0 for none.
double MovieDecoder::Impl::LineMs(std::optional<long double> s) const
{
    if (!s) return 0;
    return static_cast<double>(*s * 1000 - static_cast<long double>(originMs));
}

void MovieDecoder::Impl::TakePicture()
{
    const AVRational base = videoTimeBase;
    const int64_t pts = frame->best_effort_timestamp;
    // In long double: a presentation stamp may stray anywhere.
    auto ms = [&](int64_t stamp) -> std::optional<long double> {
        if (stamp == AV_NOPTS_VALUE || base.den <= 0) return std::nullopt;
        return static_cast<long double>(stamp) * base.num * 1000 / base.den - static_cast<long double>(originMs);
    };
    const std::optional<long double> stampMs = ms(pts);
    const double pictureMs = PictureMs(frame, base, pictureRateMs.load());
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, PlainFormat(frame->format),
                                  pictureWidth, pictureHeight, AV_PIX_FMT_RGBA, ConversionFlags(frame->format), nullptr,
                                  nullptr, nullptr);
    if (!scaler) return;
    ConvertAsTagged(scaler, frame);
    MoviePicture picture;
    picture.width = pictureWidth;
    picture.height = pictureHeight;
    picture.timeMs = SaturatingMs(static_cast<double>(picturePlaces.Place(stampMs, pictureMs, ms(frame->pkt_dts))));
    // Pictures that strayed on their own and still wait are placed in line again.
    const std::vector<long double>& revised = picturePlaces.Revised();
    for (size_t k = 1; k <= revised.size() && k <= pictures.size(); ++k) {
        pictures[pictures.size() - k].timeMs = SaturatingMs(static_cast<double>(revised[revised.size() - k]));
    }
    picture.durationMs = SaturatingMs(pictureMs);
    if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, converted, convertedStrides) <= 0) return;
    const size_t row = static_cast<size_t>(pictureWidth) * 4;
    picture.rgba.resize(row * static_cast<size_t>(pictureHeight));
    for (int y = 0; y < pictureHeight; ++y) {
        std::memcpy(picture.rgba.data() + row * static_cast<size_t>(y),
                    converted[0] + static_cast<ptrdiff_t>(convertedStrides[0]) * y, row);
    }
    pictures.push_back(std::move(picture));
}

// The frame goes on the sound's time line by its stamp, after what the resampler still holds of
// the frames before it. A frame whose channels, sample format or rate differ from what the
// resampler takes sets it up again, after what it still holds; one it cannot take ends the sound.
void MovieDecoder::Impl::TakeSound(const AVFrame* f)
{
    AVChannelLayout in{};
    InputLayout(f->ch_layout, &in);
    const bool same = av_channel_layout_compare(&in, &soundLayout) == 0 && f->format == soundFormat &&
                      f->sample_rate == soundRate;
    av_channel_layout_uninit(&in);
    if (!same) {
        Resample(nullptr);
        if (!SetUpResampler(f->ch_layout, f->format, f->sample_rate)) {
            audioEnded = true;
            return;
        }
    }
    std::optional<double> at;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
        // In floating point: a file's stamps may be anything.
        const double seconds =
            static_cast<double>(f->best_effort_timestamp) * av_q2d(audioTimeBase);
        at = (seconds - static_cast<double>(originMs) / 1000.0) * AUDIO_RATE;
    }
    soundLine.Stamp(at, swr_get_delay(resampler, AUDIO_RATE));
    Resample(f);
}

// Converts the frame (null: gives out what the resampler holds) onto the sound's time line.
void MovieDecoder::Impl::Resample(const AVFrame* f)
{
    const int count = f ? f->nb_samples : 0;
    if (f && count <= 0) return;
    int room = swr_get_out_samples(resampler, count);
    if (room <= 0) return;
    made.resize(static_cast<size_t>(room) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(made.data());
    int got = swr_convert(resampler, &out, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, count);
    soundLine.Append(made.data(), static_cast<size_t>(std::max(got, 0)));
}

// Sound ahead of the next picture (given out and held) reached its bound: nothing more is read
// to look for a picture.
bool MovieDecoder::Impl::SoundAheadFull(const std::vector<int16_t>& sound) const
{
    return sound.size() / 2 + soundLine.Held() >= MOVIE_SOUND_AHEAD_MAX || soundLine.PartsFull();
}

// Gives out the sound made, up to a jump still pending (see MovieSoundLine::Give); once the sound
// stream or the file has ended, a pending jump is settled.
void MovieDecoder::Impl::GiveSound(std::vector<int16_t>& sound, size_t soundWanted)
{
    soundLine.Give(sound, soundWanted, audioEnded || demuxEnded);
}

// Pictures the queue takes before it is full.
size_t MovieDecoder::Impl::Room() const
{
    const size_t one = std::max<size_t>(static_cast<size_t>(pictureWidth) * static_cast<size_t>(pictureHeight) * 4, 1);
    const size_t most = std::min(MOVIE_PICTURES_QUEUED_MAX, MOVIE_PICTURE_BYTES_QUEUED_MAX / one);
    return most > pictures.size() ? most - pictures.size() : 0;
}

// A null packet drains the decoder: its last pictures are then taken as the queue has room. The
// picture decoder's call runs on the decoder's thread, waited for until untilMs; one not done
// then is taken by a later DecodeAhead.
void MovieDecoder::Impl::SendVideo(const AVPacket* p)
{
    if (videoEnded) return;
    StartVideo(p, true);
    TakeVideo(untilMs);
}

// Takes the pictures the decoder has ready: all of them (a packet gives one or two), but while it
// is drained, where frame threads and reordering hold many, only while the queue has room.
void MovieDecoder::Impl::ReceivePictures()
{
    if (videoEnded || Room() == 0) return;
    StartVideo(nullptr, false);
    TakeVideo(untilMs);
}

void MovieDecoder::Impl::StartVideo(const AVPacket* p, bool send)
{
    videoJob.Clear();
    videoJob.packet = p ? av_packet_clone(p) : nullptr;
    videoJob.send = send;
    videoJob.draining = videoDraining || (send && !p);
    videoJob.most = videoJob.draining ? Room() : std::numeric_limits<size_t>::max();
    videoJob.sent = false;
    videoJob.drained = false;
    videoJob.ended = p && !videoJob.packet;  // no memory for the packet: as a decode error
    videoJobOut = true;
    if (videoJob.ended) return;
    worker.Start([this] { videoJob.Run(video); });
}

// The pictures of the job out, once it is done (by until at the latest); false when it is not.
bool MovieDecoder::Impl::TakeVideo(double until)
{
    if (!videoJobOut) return true;
    if (!worker.Wait(until)) return false;
    videoJobOut = false;
    if (videoJob.send && videoJob.sent && !videoJob.packet) videoDraining = true;
    for (AVFrame*& f : videoJob.frames) {
        av_frame_move_ref(frame, f);
        TakePicture();
        av_frame_unref(frame);
    }
    // A drained decoder that makes way for the next link's is opened again with its headers.
    if (videoJob.ended && videoJob.drained && videoSwitching) {
        ReopenVideo();
    } else if (videoJob.ended) {
        videoEnded = true;
    }
    videoJob.Clear();
    return true;
}

void MovieDecoder::Impl::SendAudio(const AVPacket* p)
{
    if (audioEnded) return;
    if (avcodec_send_packet(audio, p) < 0) {
        audioEnded = true;
        return;
    }
    for (;;) {
        int r = avcodec_receive_frame(audio, frame);
        if (r == AVERROR(EAGAIN)) return;
        if (r < 0) {
            audioEnded = true;
            if (r == AVERROR_EOF) Resample(nullptr);  // what the resampler still holds
            return;
        }
        TakeSound(frame);
        av_frame_unref(frame);
        if (audioEnded) return;
    }
}

// Hands the oldest packet read ahead to the picture decoder; once the file has ended and none is
// left, drains the decoder, a picture at least at each call. False when there was nothing to do.
bool MovieDecoder::Impl::FeedPicture()
{
    if (!picturePackets.Empty()) {
        if (!videoEnded && BringsNewHeaders(picturePackets.Front())) {
            SwitchVideo();
            return true;
        }
        SendVideo(picturePackets.Front());
        picturePackets.Pop();
        return true;
    }
    if (!demuxEnded || videoEnded) return false;
    if (videoDraining) {
        ReceivePictures();
    } else {
        SendVideo(nullptr);
    }
    return true;
}

// The time line of the streams opened, as they start (see MovieTimeLine::Begin). Where the stamps
// may start again, a picture stream may start late: the first picture is held to the start only
// elsewhere.
void MovieDecoder::Impl::BeginTimeLine(bool discontinuous)
{
    timeLine = MovieTimeLine(discontinuous);
    picturePlaces = MoviePicturePlaces(timeLine.AheadMaxS(), !discontinuous);
    auto start = [&](int index) -> std::optional<long double> {
        if (index < 0) return std::nullopt;
        const AVStream* s = format->streams[index];
        if (s->start_time == AV_NOPTS_VALUE || s->time_base.num <= 0 || s->time_base.den <= 0) return std::nullopt;
        return static_cast<long double>(s->start_time) * s->time_base.num / s->time_base.den;
    };
    std::optional<long double> origin;
    if (format->start_time != AV_NOPTS_VALUE) origin = static_cast<long double>(format->start_time) / AV_TIME_BASE;
    timeLine.Begin(start(videoIndex), start(audioIndex), origin);
}

// The packet's stream on the time line: 0 the pictures, 1 the sound, -1 another.
int MovieDecoder::Impl::TimeLineStream(const AVPacket* p) const
{
    if (p->stream_index == videoIndex) return 0;
    return p->stream_index == audioIndex ? 1 : -1;
}

// A packet of a stream played goes on the line by its decoding stamp, else by its presentation
// stamp where that is in decoding order (the sound's, pictures' without reordering): B-pictures'
// go back. A packet without either is moved as the packets before it. It lasts duration (in its
// stream's time base). With move, its stamps are moved where the line has them.
void MovieDecoder::Impl::PlaceOnLine(MovieTimeLine& line, AVPacket* p, bool move, int64_t duration) const
{
    const int stream = TimeLineStream(p);
    if (stream < 0) return;
    const AVStream* s = format->streams[p->stream_index];
    const AVRational base = stream == 0 ? videoTimeBase : audioTimeBase;
    const MovieTick tick{base.num, base.den};
    const bool inOrder = stream == 1 || s->codecpar->video_delay == 0;
    const int64_t stamp = p->dts != AV_NOPTS_VALUE ? p->dts : inOrder ? p->pts : AV_NOPTS_VALUE;
    line.Take(stream, stamp != AV_NOPTS_VALUE ? std::optional<int64_t>(stamp) : std::nullopt, duration, tick);
    if (!move) return;
    for (int64_t* t : {&p->pts, &p->dts}) {
        if (*t != AV_NOPTS_VALUE) *t = line.Move(stream, *t, tick);
    }
}

void MovieDecoder::Impl::ContinueStamps(AVPacket* p) { PlaceOnLine(timeLine, p, true, p->duration); }

// A packet of a stream played is stamped in the time base its stream opened with: a demuxer may
// set the base again (at an Ogg chain's next link).
void MovieDecoder::Impl::KeepTimeBase(AVPacket* p) const
{
    const int stream = TimeLineStream(p);
    if (stream < 0) return;
    const AVRational kept = stream == 0 ? videoTimeBase : audioTimeBase;
    const AVRational now = format->streams[p->stream_index]->time_base;
    if (av_cmp_q(now, kept) != 0 && now.num > 0 && now.den > 0) av_packet_rescale_ts(p, now, kept);
}

// What the caller's thread reads of the streams once the reader reads the file, kept as they open.
void MovieDecoder::Impl::KeepStreams()
{
    if (videoIndex >= 0) {
        const AVStream* s = format->streams[videoIndex];
        videoTimeBase = s->time_base;
        videoCodec = s->codecpar->codec_id;
        videoParams = avcodec_parameters_alloc();
        if (videoParams && avcodec_parameters_copy(videoParams, s->codecpar) < 0) avcodec_parameters_free(&videoParams);
        pictureRateMs = RateMs(format, format->streams[videoIndex]);
    }
    if (audioIndex >= 0) audioTimeBase = format->streams[audioIndex]->time_base;
    seekable = format->pb && (format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    lengthGuessed = format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

// On the reader's thread: the next packet of a stream played, its stamps moved onto the time
// line (a Theora header packet is taken as the next link's header, never given out); below 0 at
// the file's end or a read error. A demuxer that found no packet in what it read (a transport
// stream's garbage, 64 KiB at a time) is asked again: packets may follow; once the reads fail
// (stop), a few times more, as it gives out what it holds.
int MovieDecoder::Impl::ReadPacket(AVPacket* p, std::optional<double>& lineEndS)
{
    int retriesStopped = 0;
    for (;;) {
        const int r = av_read_frame(format, p);
        if (r == AVERROR(EAGAIN) && (!stop || ++retriesStopped <= RETRIES_STOPPED_MAX)) continue;
        if (r < 0) return r;
        const int stream = TimeLineStream(p);
        if (stream < 0 || (stream == 0 && TakeHeader(p))) {
            av_packet_unref(p);
            continue;
        }
        KeepTimeBase(p);
        Measure(p);
        ContinueStamps(p);
        const std::optional<long double> end = timeLine.EndS();
        if (end) lineEndS = static_cast<double>(*end);
        lineEndMs = SaturatingMs(LineMs(end));
        if (stream == 0) {
            pictureRateMs = RateMs(format, format->streams[videoIndex]);
            // A new link's headers go with its first picture.
            if (!nextHeaders.empty()) {
                uint8_t* side = av_packet_new_side_data(p, AV_PKT_DATA_NEW_EXTRADATA, nextHeaders.size());
                if (side) std::memcpy(side, nextHeaders.data(), nextHeaders.size());
                nextHeaders.clear();
            }
        }
        return 0;
    }
}

// The reader's thread starts reading the open file.
void MovieDecoder::Impl::StartReading()
{
    reader.Start([this](AVPacket* p, std::optional<double>& lineEndS) { return ReadPacket(p, lineEndS); }, &stop);
}

// Takes the next packet the reader has read: sound is decoded at once, a picture's packet waits
// behind those taken ahead (and while the picture queue is full). The reader is waited for until
// untilMs; false when it had no packet by then.
bool MovieDecoder::Impl::ReadOne(bool wantSound)
{
    if (videoEnded && picturePackets.Empty() && audioEnded) {
        // Nothing being left that can be decoded ends the movie.
        EndOfFile(wantSound);
        return true;
    }
    switch (reader.Take(packet, untilMs)) {
        case MovieReader::Taken::WAITING: return false;
        case MovieReader::Taken::ENDED:
            // The end of the file and a read error alike end the movie.
            EndOfFile(wantSound);
            return true;
        case MovieReader::Taken::PACKET: break;
    }
    if (packet->stream_index == videoIndex && !videoEnded) {
        // Where a new link's headers change the decoder, the packet waits in the queue, as the
        // decoder is drained first.
        if (!QueueFull() && picturePackets.Empty() && !videoJobOut && !BringsNewHeaders(packet)) {
            SendVideo(packet);
        } else if (!picturePackets.Push(packet)) {
            videoEnded = true;
        }
    } else if (packet->stream_index == audioIndex && wantSound) {
        SendAudio(packet);
    }
    av_packet_unref(packet);
    return true;
}

// The sound's decoder is drained now; the pictures' packets read ahead are still decoded as the
// picture queue takes them, and their decoder drained after them (see FeedPicture).
void MovieDecoder::Impl::EndOfFile(bool wantSound)
{
    demuxEnded = true;
    reader.Stop();
    if (wantSound) {
        SendAudio(nullptr);
    }
    audioEnded = true;
}

// Opens the file and its streams, and takes its length where it states one (see StatedLength);
// where it states none, the reader measures it as it reads.
bool MovieDecoder::Impl::OpenFile(const std::string& name)
{
    av_log_set_level(AV_LOG_QUIET);
    path = name;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return false;
    // A regular file only: one that cannot seek (a pipe, a socket, a device) would be read once
    // and could not go back to its start, and opening a pipe without a writer waits for one. The
    // name is looked at first (nothing else is opened), then what opens is checked again, the
    // open never waiting, so that a FIFO put under the name meanwhile is refused too; libavformat
    // reads that descriptor.
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error) || !input.Open(name, &stop)) return false;
    // The library's calls on the file end once the decoder is given up.
    format = avformat_alloc_context();
    if (!format) return false;
    format->pb = input.Context();
    format->interrupt_callback.callback = Stopped;
    format->interrupt_callback.opaque = &stop;
    // Files a container names are local ones only: a name is never taken for a network or other
    // protocol's address, and the file is never read as a list of further files.
    std::string url = "file:" + name;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", MOVIE_FORMATS, 0);
    // Neither a WAV header's walk over its chunks nor the streams' probe reads a tail of zeros to
    // its end (see PROBE_BYTES_MAX). The format is looked at first for that, as the opening looks
    // at it again (from what the first look read).
    const AVInputFormat* probed = nullptr;
    if (av_probe_input_buffer2(format->pb, &probed, url.c_str(), nullptr, 0, 0) >= 0 && probed &&
        std::strcmp(probed->name, "wav") == 0) {
        input.BoundReads(WAV_HEADER_BYTES_MAX);
    }
    int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    input.BoundReads(PROBE_BYTES_MAX);
    const int found = avformat_find_stream_info(format, nullptr);
    const bool bounded = input.BoundReached();
    input.Unbound();
    // The reads go on from where the probe left them (a seek there lets the reader read on).
    if (bounded && format->pb) avio_seek(format->pb, avio_tell(format->pb), SEEK_SET);
    if (found < 0) return false;
    if (format->start_time != AV_NOPTS_VALUE) originMs = format->start_time / 1000;
    // AVI's demuxer counts the sound's stamps after the first from the bytes, and with a varying
    // bitrate they wander.
    soundLine = MovieSoundLine(std::strcmp(format->iformat->name, "avi") == 0);
    bool picture = OpenVideo();
    bool sound = OpenAudio();
    KeepStreams();
    BeginTimeLine((format->iformat->flags & AVFMT_TS_DISCONT) != 0);
    lengthLine = timeLine;
    if (std::optional<int> stated = StatedLength()) {
        lengthMs = *stated;
        lengthStated = true;
    } else {
        lengthGuessed = false;
    }
    return picture || sound;
}

// Opens the file on the decoder's thread. While that takes long, the hook is asked every
// ANSWER_EVERY_MS (by ClockMs) whether to stop: then the library's calls on the file end (the
// interrupt callback), the decoder is left to its thread, and interrupted is set. So it is while the opening waits
// first for decoders being freed (see WaitForFewerFrees), FREES_WAIT_MS_MAX at most, after which
// it fails. False when it did not open.
bool MovieDecoder::Impl::OpenAnswering(const std::string& name, MovieInterruptHook hook, bool& interrupted)
{
    const double freesWaitEnd = ClockMs() + FREES_WAIT_MS_MAX;
    while (!WaitForFewerFrees(std::min(ClockMs() + ANSWER_EVERY_MS, freesWaitEnd))) {
        if (hook && hook()) {
            interrupted = true;
            return false;
        }
        if (ClockMs() >= freesWaitEnd) return false;
    }
    worker.Start([this, name] { opened = OpenFile(name); });
    if (!hook) return worker.Wait(MOVIE_NO_DEADLINE) && opened;
    while (!worker.Wait(ClockMs() + ANSWER_EVERY_MS)) {
        if (hook()) {
            stop = true;
            interrupted = true;
            return false;
        }
    }
    return opened;
}

// A decoder is freed on its thread, after the call it runs: the picture decoder's frame threads
// may still be decoding, and libavcodec waits for them.
void MovieDecoder::Release::operator()(Impl* d) const
{
    d->stop = true;
    d->worker.HandOver([d] { delete d; });
}

MovieDecoder::MovieDecoder() : impl_(new Impl) {}

MovieDecoder::~MovieDecoder() = default;

void MovieDecoder::SetInterruptHook(MovieInterruptHook hook) { hook_ = hook; }

bool MovieDecoder::Interrupted() const { return interrupted_; }

// A decoder given up while it opens is left to its thread, whose call may still write it, to be
// freed there; a fresh one, never opened, answers in its place.
void MovieDecoder::GiveUp() { impl_.reset(new Impl); }

bool MovieDecoder::Open(const char* path)
{
    Impl& d = *impl_;
    if (interrupted_) return false;
    if (!d.OpenAnswering(path, hook_, interrupted_)) {
        if (interrupted_) GiveUp();
        return false;
    }
    d.StartReading();
    return true;
}

int MovieDecoder::Width() const { return impl_->width; }
int MovieDecoder::Height() const { return impl_->height; }
MovieSize MovieDecoder::DisplaySize() const
{
    const Impl& d = *impl_;
    return MovieDisplaySize(d.width, d.height, d.shape.num, d.shape.den, d.turns);
}
int MovieDecoder::QuarterTurns() const { return impl_->turns; }
int MovieDecoder::PictureWidth() const { return impl_->pictureWidth; }
int MovieDecoder::PictureHeight() const { return impl_->pictureHeight; }

void MovieDecoder::SetPictureSize(int width, int height)
{
    Impl& d = *impl_;
    if (d.videoIndex < 0 || width <= 0 || height <= 0 || !d.SetTarget(width, height)) return;
    d.targetWidth = d.pictureWidth;
    d.targetHeight = d.pictureHeight;
}

bool MovieDecoder::HasSound() const { return impl_->audioIndex >= 0; }
int MovieDecoder::LengthMs() const
{
    const Impl& d = *impl_;
    return d.lengthStated ? d.lengthMs : static_cast<int>(d.measuredMs.load());
}
int64_t MovieDecoder::LineEndMs() const { return impl_->lineEndMs.load(); }
int64_t MovieDecoder::StatedEndMs() const
{
    const Impl& d = *impl_;
    return d.lengthStated && !d.lengthGuessed ? d.lengthMs : 0;
}
double MovieDecoder::SearchingMs() const { return impl_->reader.SearchingMs(); }
void MovieDecoder::EndHere() { impl_->reader.EndHere(); }
std::deque<MoviePicture>& MovieDecoder::Pictures() { return impl_->pictures; }

bool MovieDecoder::DecodeAhead(std::vector<int16_t>& sound, size_t soundWanted, bool wantSound, int maxPackets,
                               double untilMs)
{
    Impl& d = *impl_;
    if (!d.format) return false;
    d.untilMs = untilMs;
    d.GiveSound(sound, soundWanted);
    for (int n = 0; n < maxPackets; ++n) {
        if (untilMs < MOVIE_NO_DEADLINE && ClockMs() >= untilMs) return true;
        // The picture decoder's call still out is waited for until the pass's time is up.
        if (!d.TakeVideo(untilMs)) return true;
        // Pictures' packets read ahead are decoded as the picture queue takes them.
        if (!d.QueueFull() && d.FeedPicture()) continue;
        // Nothing being left that can be decoded (the pictures' decoder failed, the sound is not
        // wanted or has ended) ends the file as its end does.
        if (!d.demuxEnded && d.videoEnded && d.picturePackets.Empty() && (d.audioEnded || !wantSound)) {
            d.EndOfFile(wantSound);
        }
        bool needPicture = !d.videoEnded && d.pictures.empty() && !d.SoundAheadFull(sound);
        bool needSound = wantSound && !d.audioEnded && sound.size() < soundWanted;
        if (!needPicture && !needSound) return false;
        if (d.demuxEnded) return false;
        // While sound is wanted, the pictures' packets are read on behind a full picture queue.
        if (d.QueueFull() && (!needSound || d.ReadAheadFull())) return false;
        // A read is waited for only until the pass's time is up.
        if (!d.ReadOne(wantSound)) return true;
        d.GiveSound(sound, soundWanted);
    }
    return true;
}

void MovieDecoder::PassSound(int64_t frames) { impl_->soundLine.Pass(frames); }

bool MovieDecoder::Drained() const
{
    const Impl& d = *impl_;
    return (d.demuxEnded || !d.format) && d.videoEnded && d.picturePackets.Empty();
}

bool MovieDecoder::Finished() const
{
    const Impl& d = *impl_;
    return Drained() && d.pictures.empty() && d.soundLine.Empty();
}

bool MovieDecoder::PicturesFull() const { return impl_->QueueFull(); }

bool MovieDecoder::ReadAheadFull() const { return impl_->ReadAheadFull(); }

size_t MovieDecoder::PacketBytesQueued() const { return impl_->picturePackets.Bytes(); }

bool MovieDecoder::SoundEnded() const
{
    const Impl& d = *impl_;
    return (d.audioEnded || d.demuxEnded || !d.format) && d.soundLine.Empty();
}

bool MovieDecoder::SeekToStart()
{
    Impl& d = *impl_;
    if (interrupted_ || !d.format) return false;
    // The file is opened afresh: after a search, demuxers may stamp the first packets otherwise
    // than on the first pass (Ogg does), and decoders may carry state into the next frame (AAC's
    // do). A file that cannot seek is not opened again (nor at first: see OpenFile).
    if (!d.seekable) return false;
    std::unique_ptr<Impl, Release> again(new Impl);
    if (!again->OpenAnswering(d.path, hook_, interrupted_)) {
        if (interrupted_) GiveUp();
        return false;
    }
    if (again->videoIndex != d.videoIndex || again->audioIndex != d.audioIndex || again->width != d.width ||
        again->height != d.height || again->shape.num != d.shape.num || again->shape.den != d.shape.den ||
        again->turns != d.turns) {
        return false;
    }
    if (d.targetWidth > 0 && !again->SetTarget(d.targetWidth, d.targetHeight)) return false;
    again->targetWidth = d.targetWidth;
    again->targetHeight = d.targetHeight;
    // The length found on the first pass stays.
    again->lengthMs = d.lengthMs;
    again->lengthStated = d.lengthStated;
    again->lengthGuessed = d.lengthGuessed;
    again->measuredMs = d.measuredMs.load();
    again->StartReading();
    impl_ = std::move(again);
    return true;
}

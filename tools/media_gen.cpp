// media_gen: writes the game's media: every picture of the media table as an 8-bit RGB PNG
// keyed with magenta, the two WAV sounds and the three tunes as MP3. Deterministic.
// Usage: media_gen <output folder>
#include <lame/lame.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/media_table.h"
#include "tools/media_art.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// ---- Files

// libpng reports errors by longjmp, so this function holds no C++ objects.
bool WritePngFile(const char* path, int width, int height, const uint8_t* rgb)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The flag is volatile because it is set after setjmp and read after a possible longjmp back;
    // a non-volatile local changed in between would hold an indeterminate value once libpng jumps.
    volatile bool written = false;
    // setjmp returns 0 on the direct call, so the body runs; a libpng error jumps back here with a
    // nonzero value, skipping the rest, and `written` stays false. The block is skipped outright
    // if either struct could not be made.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Each row is width * 3 bytes, and the cast makes the offset arithmetic run in size_t; for
        // width 64, row 2 starts at byte 384.
        for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed on every path after opening, and success needs both a clean close and a
    // finished write.
    return std::fclose(file) == 0 && written;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // A short write counts as failure, and so does a failing fclose, since buffered bytes are only
    // flushed there.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool WriteImage(const std::filesystem::path& folder, const MediaImage& image)
{
    std::vector<uint8_t> rgb = DrawMediaImage(image);
    return WritePngFile((folder / image.file).c_str(), image.width, image.height, rgb.data());
}

// ---- Sound

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    // Writes the low byte first: 0x12345678 with 4 bytes gives 78 56 34 12, and 16 with 2 bytes
    // gives 10 00.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<int16_t> ToPcm(const std::vector<double>& samples, double peak)
{
    // Samples are scaled so the loudest one lands at `peak` of full scale; the tiny floor keeps a
    // silent or empty buffer from dividing by zero. With top 0.5 and peak 0.9, a sample of 0.5
    // becomes lround(0.9 * 32767) = 29490. A peak above 1 would overflow int16.
    double top = 1e-9;
    for (double s : samples) top = std::max(top, std::fabs(s));
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(samples[i] / top * peak * 32767));
    return pcm;
}

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> out;
    // 16-bit mono, so 2 bytes per sample.
    uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size excludes its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header, hence 36 plus the data.
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, MEDIA_SOUND_RATE, 4);
    // Byte rate is the sample rate times 2 bytes per frame; the next two fields are block align 2
    // and 16 bits per sample.
    PutLe(out, MEDIA_SOUND_RATE * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    // The cast keeps the two's-complement bits, so -1 is written as FF FF.
    for (int16_t s : pcm) PutLe(out, static_cast<uint16_t>(s), 2);
    return out;
}

// A kick drum: a sine falling from about 160 Hz to 50 Hz, with a click at the start.
std::vector<double> SynthKick(double seconds, GenRandom& random)
{
    size_t n = static_cast<size_t>(std::lround(seconds * MEDIA_SOUND_RATE));
    std::vector<double> out(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / MEDIA_SOUND_RATE;
        // Phase is accumulated sample by sample so the falling pitch sweeps without jumps; the
        // frequency is 160 Hz at t = 0 and about 55.5 Hz at t = 0.1 s.
        phase += 2 * PI * (50 + 110 * std::exp(-t * 30)) / MEDIA_SOUND_RATE;
        // The last factor ramps the final 200 samples down to zero so the sound ends without a
        // click.
        out[i] = std::sin(phase) * std::exp(-t * 18) * std::min(1.0, (n - i) / 200.0);
        // The first 60 samples get noise fading linearly from 0.3; it comes from `random`, so it
        // is fixed per file name.
        if (i < 60) out[i] += (random.Unit() * 2 - 1) * 0.3 * (1 - i / 60.0);
    }
    return out;
}

// An explosion: noise through a low-pass that closes as it fades, over a low rumble.
std::vector<double> SynthBurst(double seconds, GenRandom& random)
{
    size_t n = static_cast<size_t>(std::lround(seconds * MEDIA_SOUND_RATE));
    std::vector<double> out(n);
    double low = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / MEDIA_SOUND_RATE, fade = 1.0 - double(i) / n;
        // A one-pole low-pass: `low` moves toward each new noise sample by a fraction that starts
        // at 0.53 and falls toward 0.03, so the noise grows duller over time.
        low += (0.5 * std::exp(-t * 2) + 0.03) * ((random.Unit() * 2 - 1) - low);
        // A 5 ms linear attack, multiplied with a linear fade over the whole length.
        double attack = std::min(1.0, t / 0.005);
        out[i] = attack * fade * (low * std::exp(-t * 2.5) + 0.5 * std::sin(2 * PI * 45 * t) * std::exp(-t * 3));
    }
    return out;
}

// ---- Music

struct TuneStyle {
    // Each bar's chord is built on its root; `minor` picks a minor third instead of a major one.
    int roots[8];          // one chord per bar (MIDI notes)
    bool minor[8];
    int leadPattern[2][8]; // chord-tone index per eighth note, -1 rest; bars alternate
    // Semitones added to every lead note; 12 raises it one octave.
    int leadOctave;
    int waveform;          // 0 brass saw, 1 square arpeggio, 2 sine bleep
};

// main picks a style by the tune's position, so the tune list must not be longer than this array.
constexpr TuneStyle kStyles[MEDIA_MUSIC_COUNT] = {
    {{60, 65, 67, 60, 57, 65, 67, 60}, {false, false, false, false, true, false, false, false},
     {{0, 1, 2, 3, 2, 1, 2, -1}, {3, 2, 1, 2, 0, -1, 1, 0}}, 12, 0},
    {{57, 53, 60, 55, 57, 53, 55, 52}, {true, false, false, false, true, false, false, false},
     {{0, 1, 2, 3, 2, 1, 0, 1}, {3, 2, 3, 1, 2, 0, 2, 1}}, 12, 1},
    {{62, 57, 58, 60, 62, 55, 57, 62}, {true, true, false, false, true, true, false, true},
     {{0, -1, 2, 3, -1, 2, -1, 1}, {3, -1, -1, 2, 1, -1, 0, -1}}, 24, 2},
};

// MIDI note 69 gives 440 Hz, 60 gives about 261.6 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

int ChordTone(const TuneStyle& style, int bar, int index)
{
    static const int kMajor[4] = {0, 4, 7, 12}, kMinor[4] = {0, 3, 7, 12};
    // The index wraps to 0..3 over root, third, fifth and octave; root 57 minor with index 1 gives
    // 60.
    return style.roots[bar] + (style.minor[bar] ? kMinor : kMajor)[index & 3];
}

double Wave(int waveform, double phase, double duty)
{
    // Phase is counted in cycles; only its fractional part matters. For the square, `duty` is the
    // fraction of the cycle spent high.
    double p = phase - std::floor(phase);
    switch (waveform) {
    case 0: return 0.6 * (2 * p - 1) + 0.4 * std::sin(2 * PI * p);  // soft saw
    case 1: return p < duty ? 0.8 : -0.8;
    default: return std::sin(2 * PI * p);
    }
}

// Adds one note: attack 10 ms, then an exponential decay at `decay` per second.
void AddNote(std::vector<double>& mix, double start, double length, double hz, int waveform, double volume,
             double decay, double duty = 0.5)
{
    size_t first = static_cast<size_t>(start * MEDIA_SOUND_RATE);
    size_t count = static_cast<size_t>(length * MEDIA_SOUND_RATE);
    for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
        double t = double(i) / MEDIA_SOUND_RATE;
        // Three factors: a 10 ms linear attack, exponential decay, and a 300-sample linear release
        // at the note's end.
        double envelope = std::min(1.0, t / 0.01) * std::exp(-t * decay) * std::min(1.0, (count - i) / 300.0);
        // Phase is hz * t from the note's own start, so every note begins at phase 0. Samples past
        // the end of `mix` are dropped by the loop bound.
        mix[first + i] += volume * envelope * Wave(waveform, hz * t, duty);
    }
}

std::vector<double> SynthTune(const TuneStyle& style, double seconds, GenRandom& random)
{
    std::vector<double> mix(static_cast<size_t>(std::lround(seconds * MEDIA_SOUND_RATE)));
    const int bars = 8, sixteenths = bars * 16;
    // 8 bars of 16 sixteenths fill exactly `seconds`; 16 s gives a step of 0.125 s.
    double step = seconds / sixteenths;
    for (int s = 0; s < sixteenths; ++s) {
        int bar = s / 16, inBar = s % 16;
        double at = s * step;
        if (inBar % 2 == 0) {  // lead: eighth notes from the pattern
            // Lead notes fall on even sixteenths, and the two patterns alternate by bar.
            int index = style.leadPattern[bar % 2][inBar / 2];
            // Style 1 has no lead line, since its arpeggio carries the melody. Style 2 plays short
            // notes (1.8 steps, decay 9); style 0 plays full eighths with slow decay.
            if (index >= 0 && style.waveform != 1)
                AddNote(mix, at, step * (style.waveform == 2 ? 1.8 : 2), NoteHz(ChordTone(style, bar, index) + style.leadOctave),
                        style.waveform, 0.22, style.waveform == 2 ? 9 : 2);
            // A quieter copy three sixteenths later.
            if (index >= 0 && style.waveform == 2)  // echo
                AddNote(mix, at + 3 * step, step * 1.8, NoteHz(ChordTone(style, bar, index) + style.leadOctave), 2, 0.08, 9);
        }
        if (style.waveform == 1)  // chiptune arpeggio: every sixteenth
            AddNote(mix, at, step, NoteHz(ChordTone(style, bar, inBar % 4) + style.leadOctave), 1, 0.12, 3, 0.25);
        // Bass every half bar for style 2, every eighth for style 1, every beat for style 0.
        int bassEvery = style.waveform == 2 ? 8 : style.waveform == 1 ? 2 : 4;
        if (inBar % bassEvery == 0) {
            // Alternates root and fifth, one octave below the chord: with bassEvery 4, inBar 0, 4,
            // 8, 12 give tones 0, 2, 0, 2.
            int tone = (inBar / bassEvery) % 2 ? 2 : 0;
            AddNote(mix, at, step * bassEvery, NoteHz(ChordTone(style, bar, tone) - 12), style.waveform == 1 ? 1 : 2,
                    0.25, 1.5, 0.5);
        }
        if (inBar % 4 == 0) {  // kick on the beat
            size_t first = static_cast<size_t>(at * MEDIA_SOUND_RATE);
            double phase = 0;
            // A 2500-sample kick mixed in place, its pitch falling from 135 Hz toward 45 Hz.
            for (size_t i = 0; i < 2500 && first + i < mix.size(); ++i) {
                double t = double(i) / MEDIA_SOUND_RATE;
                phase += 2 * PI * (45 + 90 * std::exp(-t * 35)) / MEDIA_SOUND_RATE;
                mix[first + i] += 0.35 * std::sin(phase) * std::exp(-t * 20);
            }
        }
        // Hi-hats land on the off-beats 2, 6, 10 and 14; style 1 also gets a longer 0.12 s snare
        // on 4 and 12.
        if (inBar % 4 == 2 || (style.waveform == 1 && inBar % 8 == 4)) {  // hi-hat or snare
            size_t first = static_cast<size_t>(at * MEDIA_SOUND_RATE);
            double length = style.waveform == 1 && inBar % 8 == 4 ? 0.12 : 0.04;
            for (size_t i = 0; i < static_cast<size_t>(length * MEDIA_SOUND_RATE) && first + i < mix.size(); ++i)
                mix[first + i] += 0.12 * (random.Unit() * 2 - 1) * (1 - i / (length * MEDIA_SOUND_RATE));
        }
    }
    return mix;
}

bool EncodeMp3(const std::vector<int16_t>& pcm, std::vector<uint8_t>& mp3)
{
    lame_global_flags* lame = lame_init();
    if (!lame) return false;
    lame_set_in_samplerate(lame, MEDIA_SOUND_RATE);
    lame_set_out_samplerate(lame, MEDIA_SOUND_RATE);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    // Mono at 64 kbps.
    lame_set_brate(lame, 64);
    lame_set_quality(lame, 5);
    // The first frame is kept free for the info tag, which carries the encoder's start delay and
    // end padding, so that a decoder trims them and a tune lasts exactly its length.
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    // lame wants a non-const buffer; it does not write to it.
    std::vector<short> samples(pcm.begin(), pcm.end());
    // A fixed output buffer of 1.25 bytes per sample plus 7200; a negative return from either
    // encode call is treated as failure.
    mp3.assign(samples.size() * 5 / 4 + 7200, 0);
    int used = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()), mp3.data(),
                                  static_cast<int>(mp3.size()));
    if (used >= 0) {
        // Flush writes the frames still buffered in the encoder right after the bytes already
        // produced.
        int tail = lame_encode_flush(lame, mp3.data() + used, static_cast<int>(mp3.size()) - used);
        used = tail < 0 ? -1 : used + tail;
    }
    // The stream is complete: the tag takes the frame kept for it.
    if (used > 0 && lame_get_lametag_frame(lame, mp3.data(), mp3.size()) == 0) used = -1;
    lame_close(lame);
    if (used <= 0) return false;
    // Trims the buffer to the bytes actually produced.
    mp3.resize(static_cast<size_t>(used));
    return true;
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "media_gen: cannot write %s\n", what.c_str());
    // Exit code 1 for write failures, kept apart from 2 for bad usage.
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_gen <output folder>\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error_code overload reports failure instead of throwing; a folder that already exists is
    // not an error.
    std::filesystem::create_directories(folder, error);
    if (error) return Fail(folder.string());

    std::vector<std::string> done;  // a file loaded into several slots is written once
    for (const MediaImage& image : GetMediaImages()) {
        if (std::find(done.begin(), done.end(), image.file) != done.end()) continue;
        done.push_back(image.file);
        if (!WriteImage(folder, image)) return Fail(image.file);
    }
    for (const MediaSound& sound : GetMediaSounds()) {
        // Seeding from the file name makes every run produce the same bytes.
        GenRandom random(sound.file);
        // Slot 1 gets the kick; every other slot gets the explosion.
        std::vector<double> samples = sound.slot == 1 ? SynthKick(sound.seconds, random) : SynthBurst(sound.seconds, random);
        if (!WriteFile(folder / sound.file, WavBytes(ToPcm(samples, 0.9)))) return Fail(sound.file);
    }
    std::span<const MediaTune> tunes = GetMediaTunes();
    for (size_t i = 0; i < tunes.size(); ++i) {
        GenRandom random(tunes[i].file);
        std::vector<uint8_t> mp3;
        // The tune is normalized to 0.8 of full scale. Because of the short-circuit, a file is
        // written only after encoding succeeds.
        if (!EncodeMp3(ToPcm(SynthTune(kStyles[i], tunes[i].seconds, random), 0.8), mp3) ||
            !WriteFile(folder / tunes[i].file, mp3))
            return Fail(tunes[i].file);
    }
    return 0;
}

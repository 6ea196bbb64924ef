// The movie commands: the wait loop with its input, music and message steps, the movie's clock
// (the sound the mixer has taken, else ClockMs), and its pictures drawn into the main window.
#include "input_audio/movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "runtime/clock.h"
#include "runtime/callbacks.h"
#include "render2d/render2d.h"
#include "core/last_error.h"
#include "core/maths.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "input_audio/input.h"
#include "input_audio/mixer.h"
#include "input_audio/movie_clock_internal.h"
#include "input_audio/music.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/window.h"

namespace {

// Sound decoded ahead of the mixer, in stereo frames.
inline constexpr size_t SOUND_AHEAD_FRAMES = AUDIO_RATE / 2;
// Packets read in one pass at most, and ms a pass decodes at most (about a picture's time at 50 a
// second), so that input and messages stay answered: a pass begins no packet past it, and waits
// for the picture decoder (on the decoder's thread) no longer; only a picture's conversion may
// take longer.
inline constexpr int PACKETS_PER_PASS = 64;
inline constexpr double PASS_DECODE_MS = 20.0;
// Pictures decoded in one pass at most while catching up with the clock.
inline constexpr int CATCH_UP_PICTURES = 8;
// ms the sound's clock moves at a step: the device takes a block of sound at a time, and now and
// then two at once. A picture due gives way to the next only when that one is later than this,
// so such a step does not skip a picture.
inline constexpr int64_t CLOCK_STEP_MS = AUDIO_BLOCK_FRAMES * 1000 / AUDIO_RATE + 1;
// A pass sleeps at most this long while nothing is due.
inline constexpr int PASS_SLEEP_MAX_MS = 5;
// ms (by ClockMs) a preroll waits at most for what it lacks, from its start or from the last of it
// that came (the first picture, more sound), before the clock starts anyway: a file whose first
// picture or sound does not come (its decoder fails, other streams' packets fill it, a sound
// stream declared sends nothing) plays on as it would have without a preroll, while a heavy
// movie whose pictures and sound come slowly still starts whole. Its last pass may end a
// picture's decoding later.
inline constexpr double PREROLL_WAIT_MS_MAX = 500.0;
// ms a play goes on at most once the decoder has nothing more to decode (or can decode nothing
// more before a picture due further out than this), past the stated length and past that moment:
// what an honest file still holds then (the pictures queued, the sound decoded ahead of them)
// plays out well within it, while a broken file's stamps far out in time are not waited for. The
// last guard: stray stamps are placed at their neighbours' pace as they are decoded.
inline constexpr int64_t END_WAIT_MAX_MS = 60 * 1000;
// ms the reader may look for a packet without finding one once everything read is shown, past
// the stated length, before the file is taken to end there (what the decoders hold is given out,
// and the play ends with it): zeros or garbage after a file's content (a file allocated ahead of
// what was written) yield none, and the demuxer may scan them for minutes. Where packets still
// come, however slowly, the play goes on.
inline constexpr double TAIL_SEARCH_MS_MAX = 2000.0;

MoviePassObserver gPassObserver = nullptr;

// The movie's sound as a stream of the mixer: decoded samples wait here until pulled.
// Everything is under the mixer lock, as the audio thread pulls.
class MovieSound final : public MixerStream {
public:
    int Pull(int16_t* out, int frames) override
    {
        if (!playing_) return 0;
        size_t have = (samples_.size() - head_) / 2;
        int n = static_cast<int>(std::min(have, static_cast<size_t>(std::max(frames, 0))));
        if (n > 0) std::memcpy(out, samples_.data() + head_, static_cast<size_t>(n) * 2 * sizeof(int16_t));
        head_ += static_cast<size_t>(n) * 2;
        taken_ += n;
        return n;
    }

    void Append(const std::vector<int16_t>& fresh)
    {
        MixerLock hold(gMixer);
        if (head_ > 0 && head_ * 2 >= samples_.size()) {
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        samples_.insert(samples_.end(), fresh.begin(), fresh.end());
    }
    // Stereo frames not yet pulled.
    size_t Waiting()
    {
        MixerLock hold(gMixer);
        return (samples_.size() - head_) / 2;
    }
    // Stereo frames pulled since the start.
    int64_t Taken()
    {
        MixerLock hold(gMixer);
        return taken_;
    }
    void SetPlaying(bool playing)
    {
        MixerLock hold(gMixer);
        playing_ = playing;
    }
    void Clear()
    {
        MixerLock hold(gMixer);
        samples_.clear();
        head_ = 0;
        taken_ = 0;
    }

private:
    std::vector<int16_t> samples_;
    size_t head_ = 0;
    int64_t taken_ = 0;
    bool playing_ = false;
};

int PowerOfTwoAbove(int n)
{
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Writes the picture's last column and row once more into the texels beyond it, where the texture
// has them (the picture sits at its top left). A picture drawn larger is filtered linearly, and
// its last column and row blend with the texels beyond it: so they are solid to the edge, as
// GL_CLAMP_TO_EDGE makes them at the texture's own edge. Texture coordinates half a texel inside
// would cut half a texel off each side, which shows on small pictures. column is room the caller
// keeps from picture to picture.
void RepeatPictureEdges(const MoviePicture& picture, int textureWidth, int textureHeight, std::vector<uint8_t>& column)
{
    const int pw = picture.width;
    const int ph = picture.height;
    if (pw <= 0 || ph <= 0 || picture.rgba.size() < static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4) return;
    const bool row = ph < textureHeight;
    if (row) {
        const uint8_t* last = picture.rgba.data() + static_cast<size_t>(ph - 1) * static_cast<size_t>(pw) * 4;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, ph, pw, 1, GL_RGBA, GL_UNSIGNED_BYTE, last);
    }
    if (pw >= textureWidth) return;
    // The column, with the corner below it when there is a row.
    column.resize(static_cast<size_t>(ph + (row ? 1 : 0)) * 4);
    for (int y = 0; y < ph; ++y) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(pw) + static_cast<size_t>(pw - 1)) * 4;
        std::memcpy(column.data() + static_cast<size_t>(y) * 4, picture.rgba.data() + at, 4);
    }
    if (row) std::memcpy(column.data() + column.size() - 4, column.data() + column.size() - 8, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, pw, 0, 1, ph + (row ? 1 : 0), GL_RGBA, GL_UNSIGNED_BYTE, column.data());
}

// The steps of each pass of a movie for music and window messages; false once the window is gone
// (an exit hook that returned may have taken it down).
bool ServeMessages()
{
    MusicLoopStep();
    if (!gOpenGLRainbows) return false;
    LookUpWin32MessageHook();  // shared with the frame loop
    gOpenGLRainbows->PumpMessages(gWin32MessageHook);
    return gOpenGLRainbows && gOpenGLRainbows->hwnd;
}

// While a movie's file opens: a pass's steps, and whether input came that ends the movie (a typed
// character or a mouse button, left for the loop to find), or the window is gone.
bool InputEndsTheOpening()
{
    if (!ServeMessages()) return true;
    return gInput && (gInput->typedChars.count > 0 || gInput->AnyMouseButton());
}

// One movie being played: decoder, sound stream, clock and the picture's texture.
class MoviePlayback {
public:
    ~MoviePlayback();
    // False when the file cannot be opened, or input ended the opening (Interrupted).
    bool Open(const char* path);
    bool Interrupted() const { return decoder_.Interrupted(); }
    int Width() const { return decoder_.Width(); }
    int Height() const { return decoder_.Height(); }
    MovieSize DisplaySize() const { return decoder_.DisplaySize(); }
    // The pictures are converted to the size of the rectangle they are drawn into (its sides
    // swapped for a picture turned a quarter, as they are decoded unturned) when it is smaller
    // than theirs; smaller pictures are scaled up as they are drawn, which costs less than
    // converting and uploading them larger.
    void SizePictures(const MovieRect& dest);
    void Stop();
    // Back to the start, to preroll again; false when the movie cannot go back (its file is gone
    // or no longer the same movie).
    bool Restart();
    // The pass neither showed a picture nor had sound taken (without a device: decoded): nothing
    // in it plays.
    bool PlayedNothing() { return !firstShown_ && (attached_ ? sound_.Taken() == 0 : !soundDecoded_); }
    // The play has ended: the decoder has finished, and what it decoded has been shown and
    // heard; or END_WAIT_MAX_MS passed once the decoder had nothing more to decode, or could
    // decode nothing more before a picture due further away than that.
    bool Ended();
    // Prerolls until the clock starts; then decodes ahead, shows the picture that is due, and
    // sleeps a little when none is.
    void Step(const MovieRect& dest);

private:
    void Play();
    void Preroll();
    // Values of sound the player asks of the decoder: what keeps SOUND_AHEAD_FRAMES ahead of the
    // mixer (without a device, of the clock).
    size_t SoundWanted();
    int64_t Clock() { return clock_.Ms(sound_.Taken(), ClockMs()); }
    // The clock in stereo frames of sound.
    int64_t ClockFrames() { return clock_.Frames(sound_.Taken(), ClockMs()); }
    // Pictures that outlast the sound go on by milliseconds: so do they when the sound has run dry
    // and no more can come before queued pictures are shown, or none came for PREROLL_WAIT_MS_MAX
    // (a sound stream declared that sends nothing, or sends it late).
    void FollowTheSound();
    // While the clock goes on without sound (or without a device): the decoder's sound whose time
    // has passed is dropped.
    void PassSound();
    // Hands decoded sound to the mixer at its place on the time line.
    void TakeSound(std::vector<int16_t>& fresh);
    // The picture queue is full, nothing more is read for the sound, and the next picture is due
    // more than END_WAIT_MAX_MS from now: a stamp far out holds the decoder, which would never
    // drain.
    bool WaitsOnAFarPicture();
    // Everything read is shown and heard (but for what the decoders hold until the file's end), the
    // clock is past the stated length, and the reader has looked for the next packet
    // TAIL_SEARCH_MS_MAX without finding one: the file ends there.
    bool TailYieldsNothing(bool soundLeft);
    void Draw(const MoviePicture& picture, const MovieRect& dest);
    // The program's drawing state, kept as the movie first draws and put back after it.
    void SaveRenderer();
    void RestoreRenderer();

    MovieDecoder decoder_;
    MovieSound sound_;
    // The file's sound is decoded; attached_: the mixer plays it. Without a device the clock is
    // ClockMs, and the sound decoded is passed as the clock goes on, as a device would play it.
    bool soundStream_ = false;
    bool attached_ = false;
    bool soundDecoded_ = false;  // without a device: some of the pass's sound was decoded
    MovieClock clock_;
    int64_t soundPlace_ = 0;  // frames: where the decoder's next sound goes on the time line
    bool prerolling_ = true;
    // ClockMs when the preroll began or last got some of what it lacks, and the sound it had then.
    std::optional<double> prerollProgress_;
    size_t prerollSound_ = 0;
    // ClockMs since when the sound that leads the clock has run dry.
    std::optional<double> dryFrom_;
    bool firstShown_ = false;  // the pass's first picture was taken
    GLuint texture_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::vector<uint8_t> edgeColumn_;  // the picture's last column, repeated beyond it
    bool drew_ = false;
    // What GL's attribute stacks do not keep: the renderer's own record of the program's drawing,
    // and the matrices.
    int savedScreen_ = -1;
    int savedViewport_[4] = {};
    uint8_t savedSmoothFiltering_ = 1;
    float savedAlphaLevel_ = 1.0f;
    int savedBoundSprites_[4] = {};
    GLfloat savedProjection_[16] = {};
    GLfloat savedModelview_[16] = {};
};

MoviePlayback::~MoviePlayback()
{
    if (attached_) gMixer.RemoveStream(&sound_);
    if (drew_ && gOpenGLRainbows) RestoreRenderer();
}

bool MoviePlayback::Open(const char* path)
{
    decoder_.SetInterruptHook(InputEndsTheOpening);
    if (!decoder_.Open(path)) return false;
    // Without an open device nobody pulls the sound: the clock is then ClockMs, and the sound is
    // decoded all the same, so that the play lasts as long as its sound.
    soundStream_ = decoder_.HasSound();
    if (soundStream_ && gMixer.IsOpen()) {
        gMixer.AddStream(&sound_);
        attached_ = true;
    }
    clock_.Reset(attached_);
    return true;
}

void MoviePlayback::FollowTheSound()
{
    if (!clock_.SoundLeads() || sound_.Waiting() > 0) {
        dryFrom_.reset();
        return;
    }
    const double now = ClockMs();
    if (!dryFrom_) dryFrom_ = now;
    if (decoder_.SoundEnded() || decoder_.ReadAheadFull() || now - *dryFrom_ >= PREROLL_WAIT_MS_MAX) {
        clock_.LeadByMs(sound_.Taken(), now);
        dryFrom_.reset();
    }
}

void MoviePlayback::PassSound()
{
    if (!soundStream_ || clock_.SoundLeads()) return;
    const int64_t now = ClockFrames();
    if (now <= soundPlace_) return;
    decoder_.PassSound(now - soundPlace_);
    soundPlace_ = now;
}

// The sound goes on the time line at its place. While the clock went on without sound, the
// fresh sound's part whose time has passed is dropped, and sound due later waits behind silence;
// the clock then follows the sound again from where it stands.
void MoviePlayback::TakeSound(std::vector<int16_t>& fresh)
{
    if (fresh.empty()) return;
    const int64_t place = soundPlace_;
    soundPlace_ += static_cast<int64_t>(fresh.size() / 2);
    // Without a device the sound is not kept: where it reaches on the time line is what counts.
    if (!attached_) {
        soundDecoded_ = true;
        return;
    }
    if (!clock_.SoundLeads()) {
        const int64_t now = ClockFrames();
        const int64_t frames = static_cast<int64_t>(fresh.size() / 2);
        if (place + frames <= now) return;
        if (place < now) {
            fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(now - place) * 2);
        } else {
            fresh.insert(fresh.begin(), static_cast<size_t>(place - now) * 2, 0);
        }
        clock_.LeadBySound(now, sound_.Taken());
    }
    sound_.Append(fresh);
}

void MoviePlayback::SizePictures(const MovieRect& dest)
{
    const bool across = decoder_.QuarterTurns() % 2 != 0;
    const int w = across ? dest.bottom - dest.top : dest.right - dest.left;
    const int h = across ? dest.right - dest.left : dest.bottom - dest.top;
    if (w < decoder_.PictureWidth() || h < decoder_.PictureHeight()) decoder_.SetPictureSize(w, h);
}

void MoviePlayback::Play()
{
    clock_.Start(ClockMs());
    sound_.SetPlaying(true);
}

void MoviePlayback::Stop()
{
    clock_.Stop(sound_.Taken(), ClockMs());
    sound_.SetPlaying(false);
}

bool MoviePlayback::Restart()
{
    if (!decoder_.SeekToStart()) return false;
    sound_.SetPlaying(false);
    prerolling_ = true;
    prerollProgress_.reset();
    prerollSound_ = 0;
    dryFrom_.reset();
    firstShown_ = false;
    soundDecoded_ = false;
    sound_.Clear();
    clock_.Reset(attached_);
    soundPlace_ = 0;
    return true;
}

size_t MoviePlayback::SoundWanted()
{
    const int64_t ahead = attached_ ? static_cast<int64_t>(sound_.Waiting()) : soundPlace_ - ClockFrames();
    const int64_t most = static_cast<int64_t>(SOUND_AHEAD_FRAMES);
    return ahead >= most ? 0 : static_cast<size_t>(most - std::max<int64_t>(ahead, 0)) * 2;
}

// One pass of the preroll, as a player's: the clock starts once the first picture and the sound
// due with it (what the player keeps ahead of the mixer) are decoded, so that a picture slow to
// decode does not come due before it is there, and the first picture shows with the first sound.
// A picture queue that is full or a stream that has ended end it too, and so does
// PREROLL_WAIT_MS_MAX without the first picture or more of the sound it waits for. A pass that
// found nothing to decode waits a little, as the play's passes do.
void MoviePlayback::Preroll()
{
    const double now = ClockMs();
    if (!prerollProgress_) prerollProgress_ = now;
    const bool hadPicture = !decoder_.Pictures().empty();
    std::vector<int16_t> fresh;
    const bool more = decoder_.DecodeAhead(fresh, SoundWanted(), soundStream_, PACKETS_PER_PASS, now + PASS_DECODE_MS);
    TakeSound(fresh);
    const bool full = decoder_.PicturesFull() || decoder_.Finished();
    const bool picture = Width() == 0 || !decoder_.Pictures().empty() || full;
    const bool sound = !attached_ || sound_.Waiting() >= SOUND_AHEAD_FRAMES || decoder_.SoundEnded() || full;
    // Pictures after the first are no progress: while the sound does not come they would fill the
    // queue, each perhaps a quarter of a second.
    const size_t soundNow = attached_ ? sound_.Waiting() : 0;
    if ((!hadPicture && !decoder_.Pictures().empty()) || (!sound && soundNow > prerollSound_)) {
        prerollProgress_ = ClockMs();
    }
    prerollSound_ = soundNow;
    if ((picture && sound) || ClockMs() - *prerollProgress_ >= PREROLL_WAIT_MS_MAX) {
        prerolling_ = false;
        Play();
        return;
    }
    if (!more) SleepMs(PASS_SLEEP_MAX_MS);
}

// The end of the streams, or a read or decode error, is the end, whatever length the file
// states: a length the library estimates (from the stamps of a file whose stamps start again, or
// short of its last picture) neither cuts the play short nor draws it out. Without a device the
// sound has played once the clock has passed its end.
bool MoviePlayback::Ended()
{
    if (!clock_.EndBound() && (decoder_.Drained() || WaitsOnAFarPicture())) {
        const int64_t content = std::min<int64_t>(decoder_.LengthMs(), decoder_.LineEndMs());
        clock_.EndBy(std::max<int64_t>(Clock(), content) + END_WAIT_MAX_MS);
    }
    const bool soundLeft = attached_ ? sound_.Waiting() > 0 : ClockFrames() < soundPlace_;
    if (TailYieldsNothing(soundLeft)) decoder_.EndHere();
    const bool nothingLeft = decoder_.Finished() && !soundLeft;
    return clock_.Ended(nothingLeft, sound_.Taken(), ClockMs());
}

bool MoviePlayback::TailYieldsNothing(bool soundLeft)
{
    if (prerolling_ || soundLeft || !decoder_.Pictures().empty() || decoder_.Drained()) return false;
    const int64_t now = Clock();
    return now >= decoder_.LineEndMs() && now >= decoder_.StatedEndMs() &&
           decoder_.SearchingMs() >= TAIL_SEARCH_MS_MAX;
}

bool MoviePlayback::WaitsOnAFarPicture()
{
    const std::deque<MoviePicture>& pictures = decoder_.Pictures();
    return decoder_.PicturesFull() && (decoder_.SoundEnded() || decoder_.ReadAheadFull()) &&
           !pictures.empty() && pictures.front().timeMs > Clock() + END_WAIT_MAX_MS;
}

void MoviePlayback::Step(const MovieRect& dest)
{
    if (prerolling_) Preroll();
    if (prerolling_) {
        if (gPassObserver) gPassObserver(false);
        return;
    }
    std::deque<MoviePicture>& pictures = decoder_.Pictures();
    MoviePicture shown;
    bool due = false;
    // Late pictures are skipped up to the last one due (but for the clock's step); the pass's first
    // picture always shows. The pass's decoding, all rounds together, is bounded in time.
    const double decodeUntil = ClockMs() + PASS_DECODE_MS;
    for (int round = 0; round < CATCH_UP_PICTURES; ++round) {
        FollowTheSound();
        std::vector<int16_t> fresh;
        const size_t wanted = SoundWanted();
        PassSound();
        if (!attached_ || sound_.Waiting() < MOVIE_SOUND_AHEAD_MAX) {
            decoder_.DecodeAhead(fresh, wanted, soundStream_, PACKETS_PER_PASS, decodeUntil);
        }
        TakeSound(fresh);
        FollowTheSound();
        const int64_t dueBy = Clock();
        if (pictures.empty() || pictures.front().timeMs > dueBy) break;
        if (due && pictures.front().timeMs + CLOCK_STEP_MS > dueBy) break;
        shown = std::move(pictures.front());
        pictures.pop_front();
        clock_.Shown(shown.timeMs, shown.durationMs);
        due = true;
        if (!firstShown_) {
            firstShown_ = true;
            break;
        }
    }
    bool drawn = due && gOpenGLRainbows && gOpenGLRainbows->hwnd && dest.right > dest.left;
    if (drawn) Draw(shown, dest);
    if (gPassObserver) gPassObserver(drawn);
    if (drawn) ActiveWindowSystem().SwapWindow(gOpenGLRainbows->hwnd);
    // A pass that spent its decoding time goes on decoding after input and messages are seen.
    if (due || ClockMs() >= decodeUntil) return;
    int64_t wait = pictures.empty() ? PASS_SLEEP_MAX_MS : pictures.front().timeMs - Clock();
    wait = std::clamp<int64_t>(wait, 0, PASS_SLEEP_MAX_MS);
    if (wait > 0) SleepMs(static_cast<int>(wait));
}

void MoviePlayback::Draw(const MoviePicture& picture, const MovieRect& dest)
{
    OpenGLRainbows& r = *gOpenGLRainbows;
    const int pw = picture.width;
    const int ph = picture.height;
    if (!drew_) {
        SaveRenderer();
        drew_ = true;
    }
    r.LeaveScreen();
    r.BindSpriteTextures(-1, -1, false, nullptr);  // both texture units off; ours goes on unit 0
    if (!texture_) {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A picture larger than the texture (the first, or one of a larger size) makes it anew.
    if (pw > textureWidth_ || ph > textureHeight_) {
        textureWidth_ = PowerOfTwoAbove(pw);
        textureHeight_ = PowerOfTwoAbove(ph);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glViewport(0, 0, r.screenWidth, r.screenHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, r.screenWidth, r.screenHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (GLenum cap : {GL_BLEND, GL_SCISSOR_TEST, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_FOG}) {
        glDisable(cap);
    }
    // Outside the picture the window is black: after a swap the back buffer holds nothing defined.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    ResetUnpackState();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    RepeatPictureEdges(picture, textureWidth_, textureHeight_, edgeColumn_);
    // Texture row 0 is the picture's top row, so its top edge takes v = 0. The picture's corners
    // go clockwise from its top left; turned k quarters clockwise, the rectangle's top left shows
    // the corner k before it.
    const GLfloat u = static_cast<GLfloat>(pw) / textureWidth_;
    const GLfloat v = static_cast<GLfloat>(ph) / textureHeight_;
    const GLfloat corners[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    const GLfloat left = static_cast<GLfloat>(dest.left), right = static_cast<GLfloat>(dest.right);
    const GLfloat top = static_cast<GLfloat>(dest.top), bottom = static_cast<GLfloat>(dest.bottom);
    const GLfloat at[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const int turns = decoder_.QuarterTurns();
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        const GLfloat* t = corners[(i + 4 - turns) % 4];
        glTexCoord2f(t[0], t[1]);
        glVertex2f(at[i][0], at[i][1]);
    }
    glEnd();
}

// GL's attribute stacks keep every enable, function, colour, viewport, texture binding and pixel
// store; the matrices, the framebuffer bound and the renderer's record of the selected screen
// are kept here.
void MoviePlayback::SaveRenderer()
{
    OpenGLRainbows& r = *gOpenGLRainbows;
    savedScreen_ = r.currentScreen;
    std::copy_n(r.viewport, 4, savedViewport_);
    savedSmoothFiltering_ = r.smoothFiltering;
    savedAlphaLevel_ = r.alphaLevel;
    savedBoundSprites_[0] = r.boundSprite;
    savedBoundSprites_[1] = r.boundSprite2;
    savedBoundSprites_[2] = r.boundMipmapped;
    savedBoundSprites_[3] = gBoundSprite;
    glGetFloatv(GL_PROJECTION_MATRIX, savedProjection_);
    glGetFloatv(GL_MODELVIEW_MATRIX, savedModelview_);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

// The screen the program had selected is selected again (its framebuffer bound, or an emulated
// screen's picture put back on the window) before GL's state is popped, so that state that
// belongs to a framebuffer (the draw buffer) goes back to the one it came from.
void MoviePlayback::RestoreRenderer()
{
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = 0;
    textureWidth_ = 0;
    textureHeight_ = 0;
    OpenGLRainbows& r = *gOpenGLRainbows;
    if (savedScreen_ != -1 && r.hwnd) {
        // A screen never created sets an error as it is selected: the program's selection set it
        // already, and the movie commands leave the error alone.
        const int code = gLastErrorCode;
        const int line = gLastErrorLine;
        r.SelectRenderScreen(savedScreen_);
        gLastErrorCode = code;
        gLastErrorLine = line;
    }
    std::copy_n(savedViewport_, 4, r.viewport);
    r.smoothFiltering = savedSmoothFiltering_;
    r.alphaLevel = savedAlphaLevel_;
    r.boundSprite = savedBoundSprites_[0];
    r.boundSprite2 = savedBoundSprites_[1];
    r.boundMipmapped = savedBoundSprites_[2];
    gBoundSprite = savedBoundSprites_[3];
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(savedProjection_);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(savedModelview_);
    glPopClientAttrib();
    glPopAttrib();
}

// Typed characters are dropped, again while a mouse button is held.
void FlushInput()
{
    if (!gInput) return;
    do {
        while (gInput->ConsumeTypedChar()) {
        }
    } while (gInput->AnyMouseButton());
}

}  // namespace

MovieSize MovieDisplaySize(int width, int height, int shapeNum, int shapeDen, int quarterTurns)
{
    if (width <= 0 || height <= 0) return {};
    const double shape = shapeNum > 0 && shapeDen > 0 ? static_cast<double>(shapeNum) / shapeDen : 1.0;
    MovieSize size{static_cast<double>(width), static_cast<double>(height)};
    if (shape > 1.0) size.width *= shape;
    if (shape < 1.0) size.height /= shape;
    if (quarterTurns % 2 != 0) std::swap(size.width, size.height);
    return size;
}

int MovieQuarterTurns(double rotationDegrees)
{
    if (!std::isfinite(rotationDegrees)) return 0;
    // The ffmpeg tool's angle: clockwise, in whole degrees.
    const double clockwise = std::fmod(-std::round(rotationDegrees), 360.0);
    return static_cast<int>((std::lround(clockwise / 90.0) % 4 + 4) % 4);
}

MovieRect MovieDestRect(double sourceWidth, double sourceHeight, int clientWidth, int clientHeight)
{
    MovieRect d;
    if (!(sourceWidth > 0) || !(sourceHeight > 0) || clientWidth <= 0 || clientHeight <= 0) return d;
    double scale = Min(clientWidth / sourceWidth, clientHeight / sourceHeight);
    d.right = SaturateToInt(std::round(scale * sourceWidth));
    d.bottom = SaturateToInt(std::round(scale * sourceHeight));
    int dx = (clientWidth - d.right) / 2;
    int dy = (clientHeight - d.bottom) / 2;
    d.left += dx;
    d.right += dx;
    d.top += dy;
    d.bottom += dy;
    return d;
}

int PlayMovie(const BasicString& file) { return PlayMovieFile(file, 0); }

int PlayMovieLooped(const BasicString& file) { return PlayMovieFile(file, 1); }

int PlayMovieFile(const BasicString& file, int loop)
{
    char path[ARCHIVE_NAME_SIZE] = {};
    if (!ResolveArchivePath(gMediaArchive, file.c_str(), path, 0)) return MOVIE_NOT_OPENED;
    if (!gOpenGLRainbows || !gOpenGLRainbows->hwnd) return MOVIE_NOT_OPENED;
    // Input from before the movie is dropped; input while its file opens ends it, as during the play.
    FlushInput();
    MoviePlayback movie;
    if (!movie.Open(path)) {
        if (!movie.Interrupted()) return MOVIE_NOT_OPENED;
        if (gInput) gInput->ConsumeTypedChar();
        return MOVIE_PLAYED;
    }
    if (!gOpenGLRainbows || !gOpenGLRainbows->hwnd) return MOVIE_PLAYED;
    const MovieSize shown = movie.DisplaySize();
    MovieRect dest =
        MovieDestRect(shown.width, shown.height, gOpenGLRainbows->screenWidth, gOpenGLRainbows->screenHeight);
    movie.SizePictures(dest);
    for (bool ended = false; !ended;) {
        movie.Step(dest);
        ended = movie.Ended();
        if (gInput && gInput->ConsumeTypedChar()) break;
        if (gInput && gInput->AnyMouseButton()) break;
        if (!ServeMessages()) break;
        // A movie that cannot go back to its start ends as an unlooped one does; so does one of
        // which nothing plays, which would start again at every pass.
        if (loop && ended) {
            if (movie.PlayedNothing() || !movie.Restart()) break;
            ended = false;
        }
    }
    // Input that ended the opening of a looped movie's next pass is taken, as the loop takes it.
    if (movie.Interrupted() && gInput) gInput->ConsumeTypedChar();
    movie.Stop();
    return MOVIE_PLAYED;
}

void SetMoviePassObserver(MoviePassObserver observer) { gPassObserver = observer; }

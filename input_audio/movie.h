// Movies: a file decoded with FFmpeg's libraries, its pictures drawn scaled and centred into the
// main window's GL context and its sound played through the mixer, while the program waits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "core/basic_string.h"
#include "platform/audio.h"

// Results of the movie commands.
inline constexpr int MOVIE_PLAYED = 0;
inline constexpr int MOVIE_NOT_OPENED = 3;

// A window rectangle: left and top inside, right and bottom just outside.
struct MovieRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Where a source picture goes in a client area: scaled to fit with its aspect kept, centred. The
// fitted sides are rounded once, after the fit, so a shown size of fractions fills its side of
// the client whole. All zero when either size is not positive (a movie without a picture).
MovieRect MovieDestRect(double sourceWidth, double sourceHeight, int clientWidth, int clientHeight);

// A picture's size as it is shown: a pixel shape may make its sides fractions, which are rounded
// only as the picture is fitted into a window (MovieDestRect).
struct MovieSize {
    double width = 0;
    double height = 0;
};

// The size a picture of width x height is shown at: its pixels of the shape shapeNum:shapeDen
// (width to height; not above 0 on either side: square) made square by widening it (or making
// it taller, for narrow pixels), then turned by quarterTurns (an odd count swaps the sides). 0 x 0
// for a size not above 0.
MovieSize MovieDisplaySize(int width, int height, int shapeNum, int shapeDen, int quarterTurns);
// The quarter turns clockwise (0 to 3) that show a picture whose display matrix states this
// rotation (av_display_rotation_get's degrees, counter-clockwise): -90 is a quarter turn
// clockwise, as the ffmpeg tool turns it. Other angles take the nearest quarter turn (the tool
// turns them by their degrees); a rotation that is not a number, none.
int MovieQuarterTurns(double rotationDegrees);

// Decoded pictures waiting at most, by count and by their bytes; decoding stops there until
// they are shown.
inline constexpr size_t MOVIE_PICTURES_QUEUED_MAX = 32;
inline constexpr size_t MOVIE_PICTURE_BYTES_QUEUED_MAX = size_t{64} << 20;
// Memory the pictures' packets read ahead of their decoder may hold (15 MiB, as media players
// bound theirs). While sound is wanted and the decoded pictures are queued up, reading goes on,
// so that sound a container stores behind its pictures (MPEG program streams put it 0.7 s
// behind, more with small pictures) is reached in time; it stops at this bound, past which the
// sound has run dry, and the last packet read may pass it.
inline constexpr size_t MOVIE_PACKET_BYTES_QUEUED_MAX = size_t{15} << 20;
// Stereo frames of sound (60 s) decoded ahead of the next picture at most: a search for a
// picture stops there, and a player with that much sound waiting reads nothing more until it
// has played. Holes in the sound's stamps are silence, so a small file could otherwise make
// any amount of it.
inline constexpr size_t MOVIE_SOUND_AHEAD_MAX = size_t{AUDIO_RATE} * 60;

// Decoders being freed on their threads (given up, or done with) at most while another opens:
// the opening waits beyond them, so that openings given up in a row (a program that retries a
// movie while a key is held) do not pile up threads and memory.
inline constexpr int MOVIE_FREES_MAX = 2;

// Asked while a movie file opens: true stops the opening (see MovieDecoder::SetInterruptHook).
using MovieInterruptHook = bool (*)();

// DecodeAhead without a bound in time.
inline constexpr double MOVIE_NO_DEADLINE = std::numeric_limits<double>::infinity();

// A decoded picture: width x height RGBA rows top-down, shown from timeMs after the start.
struct MoviePicture {
    int width = 0;
    int height = 0;
    int64_t timeMs = 0;
    int64_t durationMs = 0;  // from the stream's frame rate; 0 when unknown
    std::vector<uint8_t> rgba;
};

// One open movie file: decodes on the caller's thread, pictures to RGBA and sound to AUDIO_RATE
// 16-bit stereo. Only regular files open: one that cannot seek (a pipe, a socket, a device) is
// refused before anything waits on it, and so is one put under the name as it opens (the open
// never waits, and what it opened is checked). Once open, the file is read on a reader's thread
// of its own, ahead of the decoding (about a second of the time line, at most 8 MiB), so that no
// read, however long it takes (a scan through garbage, a stalled mount), holds the caller. The
// file is opened, and the pictures' decoder's calls are made, on a thread of the decoder's own,
// so that the caller waits for them only as long as it chooses (DecodeAhead's bound in time, the
// interrupt hook); a decoder is freed on that thread too, without waiting for pictures still
// being decoded nor for its reader, which ends at its next read (a read that does not return
// holds that thread, not the caller's), and while MOVIE_FREES_MAX decoders are being freed so, a
// new opening waits for one. A large movie's pictures
// decode on libavcodec's frame and slice threads as well, one per 640 x 480 of picture, at most
// the cores and 8; as many frame threads as their pictures fit MOVIE_PICTURE_BYTES_QUEUED_MAX (at
// least one: beyond it, the threads decode by slices only).
// The pictures and the sound are laid out on one time line: stereo frame n of a pass sounds
// n / AUDIO_RATE s after the start. Each stream's packets are held to that stream's own
// continuation (where its packets so far end), in every container (see MovieTimeLine): a packet
// stamped more than 0.1 s behind it (by its decoding stamp, so that B-pictures' reordering and
// sound stored ahead of or behind its pictures stay within), or further ahead than a sane length
// (10 s where the container lets its stamps start again: MPEG program and transport streams, Ogg;
// an hour elsewhere), is a break: that stream's stamps are moved on by the difference, so that it
// goes on where it had reached, and the other stream stays where it is. A lone stray stamp (far
// out or within the sane length, the next packet back in line) is placed in line and the stream
// keeps its place. A stream that starts further than that sane
// length from the other (or from the file's start) is brought onto the line. A gap within the
// sane length stays: silence, and the picture before it held. Stamps of any 64-bit value are
// taken. A picture whose presentation stamp alone strays that far from the picture before it is
// shown one picture after it (MoviePicturePlaces).
// On that line the sound's first stamp places its start, and the frames follow one another
// without a break; a later stamp moves the sound only at a jump of 0.1 s or more on which the
// frames after it agree (a late start or a hole is silence), so that the noise of honest files'
// stamps changes nothing. In AVI files only the first stamp counts.
// Ogg files joined end to end (a chain of links) play on through a join only where libavformat
// reads on: links of sound alone (Vorbis), and links of Theora pictures alone, whose next link's
// header packets are taken as its headers, never as pictures (where they differ, the picture
// decoder gives out what it holds and is opened again with them). libavformat does not read past
// the first link of a chain whose links hold several streams (Theora with Vorbis): that link
// plays, and the play ends with it.
class MovieDecoder {
public:
    MovieDecoder();
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // While Open or SeekToStart waits on the file (opening it), or for
    // decoders being freed (an opening waits while MOVIE_FREES_MAX of them are), the hook is
    // asked every 10 ms (by ClockMs): true stops the wait, the opening fails and Interrupted()
    // is true from then on (the decoder is given up: it answers as one never opened, while the
    // one that was opening is freed on its thread). Null (the default): the opening is waited
    // for.
    void SetInterruptHook(MovieInterruptHook hook);
    bool Interrupted() const;
    // False when the file is not a regular file, no demuxer takes it, none of its streams can be
    // decoded, the hook stopped the opening, or decoders being freed held it up for a minute.
    // The opening reads at most 32 MiB to find the streams (and to walk a WAV header's chunks):
    // zeros after a file's content are not read to their end as it opens, and the file plays
    // from its start at once; its length is measured as it plays where it states none.
    bool Open(const char* path);
    // The source size; 0 x 0 for a movie without a picture.
    int Width() const;
    int Height() const;
    // The source size as it is shown: of the pixel shape the stream or its container states and
    // turned as its display matrix states (see MovieDisplaySize); 0 x 0 without a picture.
    MovieSize DisplaySize() const;
    // Quarter turns clockwise the pictures are shown with (0 to 3); they are decoded unturned.
    int QuarterTurns() const;
    // The size of the decoded pictures: the source size, at most 2048 on a side, until
    // SetPictureSize sets another.
    int PictureWidth() const;
    int PictureHeight() const;
    // Pictures decoded from now on are converted to this size (each side at most 2048), the size
    // they are drawn at, so that each is scaled once. Ignored for a size not above 0, a movie
    // without a picture, or when there is no memory for it. Kept by SeekToStart.
    void SetPictureSize(int width, int height);
    bool HasSound() const;
    // ms from the first stamp, as the pictures are timed: the latest end of a stream, else the
    // container's duration; a file that states neither is not read through as it opens: its
    // length is measured as the file is read, where its packets end on the time line (a picture
    // without a duration lasting one picture by the frame rate), so far, and once the file is
    // read through (Drained) its length. The stated length: a play ends with its streams, not here.
    int LengthMs() const;
    // ms from the start: where the pictures' and the sound's packets read so far end on the time
    // line, the later of the two (0 before any): the content placed, whatever the stamps or the
    // stated length say.
    int64_t LineEndMs() const;
    // LengthMs where the file states it; 0 where it states none, or the library guessed it from
    // the bitrate (a transport stream followed by garbage is guessed hours long).
    int64_t StatedEndMs() const;
    // ms the reader has been looking for the file's next packet without finding one: 0 while it
    // rests on packets not yet taken, and once the file has ended.
    double SearchingMs() const;
    // The file is taken to end here (a tail that yields no packet): nothing more is read, the
    // reader stopping at its next read, and the packets read and what the decoders hold are
    // decoded and given out as at the file's end.
    void EndHere();

    // Decodes until a picture is waiting and, when sound is wanted, soundWanted samples wait in
    // sound; at most maxPackets packets, and none begun once ClockMs reaches untilMs: the picture
    // decoder's call, on the decoder's thread, is waited for until then, and one not done is taken
    // by a later call (converting a picture, here, may take longer). The packets come from the
    // reader's thread, and are waited for until then too: however long a read takes, the call
    // returns by untilMs.
    // Pictures are decoded while the picture queue has room; behind a full one, while sound is wanted, the pictures'
    // packets read wait compressed (up to MOVIE_PACKET_BYTES_QUEUED_MAX). Decoded sound is
    // appended whole, the silence of a late start or a hole only up to soundWanted samples (and
    // MOVIE_SOUND_AHEAD_MAX frames), the rest on later calls. The search for a picture ends when
    // the sound given and held holds MOVIE_SOUND_AHEAD_MAX frames. Without wantSound the sound
    // stream is skipped. True when it stopped at its bound of packets or time; false when it
    // stopped with nothing to do (what was asked is there, the queues are full, the streams
    // have ended).
    bool DecodeAhead(std::vector<int16_t>& sound, size_t soundWanted, bool wantSound, int maxPackets,
                     double untilMs = MOVIE_NO_DEADLINE);
    // Decoded pictures in time order.
    std::deque<MoviePicture>& Pictures();
    // Nothing more will be decoded: the streams have ended (end of file, read error or decode
    // error) and nothing is left inside the decoders; what is left waits in Pictures() and as
    // sound DecodeAhead gives out.
    bool Drained() const;
    // Drained, and the pictures and the sound have all been given out.
    bool Finished() const;
    // The next frames stereo frames of sound (the next sound DecodeAhead would give out) have
    // passed: they are dropped instead, silence without being made.
    void PassSound(int64_t frames);
    // Nothing more will come of the sound stream (or there is none).
    bool SoundEnded() const;
    // The decoded-picture queue is full: nothing more is decoded until pictures are taken.
    bool PicturesFull() const;
    // So is the queue of pictures' packets read ahead (MOVIE_PACKET_BYTES_QUEUED_MAX): nothing
    // more is read, sound included, until pictures are taken.
    bool ReadAheadFull() const;
    // The memory the pictures' packets read ahead hold, in bytes.
    size_t PacketBytesQueued() const;
    // Back to the start: the file is opened again, so the next pass decodes what the first did;
    // false when it cannot seek, or no longer opens with the same streams, source size and shape
    // (the movie then stays finished).
    bool SeekToStart();

private:
    struct Impl;
    // Hands the decoder to its thread to be freed.
    struct Release {
        void operator()(Impl* d) const;
    };
    void GiveUp();

    std::unique_ptr<Impl, Release> impl_;
    MovieInterruptHook hook_ = nullptr;
    bool interrupted_ = false;
};

// The commands. 0 when played; 3 when the file does not resolve, cannot be opened, or there
// is no main window. The last-error code is not touched.
int PlayMovie(const BasicString& file);
int PlayMovieLooped(const BasicString& file);
// A play ends when the decoder has finished and what it decoded has been shown and the mixer has
// taken all its sound (whatever length the file states), and at the latest a minute after the
// decoder had nothing more to decode (or could decode nothing more before a picture due more than
// a minute out) and past the stated length or the end of what was placed on the time line
// (LineEndMs), whichever is sooner, so that stamps that inflate the stated length do not draw it
// out. Without a sound device the clock is ClockMs and the
// play lasts as long as its sound would: the sound is decoded all the same and passed as the clock
// goes on, the pictures held meanwhile. A typed character or a mouse button ends it sooner;
// looping movies run until then.
int PlayMovieFile(const BasicString& file, int loop);

// For tests: called once per pass of the movie loop; with pictureDrawn after the picture is
// drawn and before the buffers are swapped. Null: none.
using MoviePassObserver = void (*)(bool pictureDrawn);
void SetMoviePassObserver(MoviePassObserver observer);

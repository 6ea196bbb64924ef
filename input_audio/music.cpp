// The music commands and the loop step, over the music player.
#include "input_audio/music.h"

#include <cstdlib>
#include <memory>

#include "runtime/clock.h"
#include "runtime/window_proc.h"
#include "core/last_error.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "input_audio/input.h"

MusicPlayer* gMusicWindow = nullptr;
double gMusicLoopDeadline = 0.0;
double gMusicVolumeCache = -1.0;
double gMusicPausedAt = 0.0;

namespace {

// A length the player cannot tell, or below half a second, loops every 500 ms.
inline constexpr int LOOP_LENGTH_MIN = 500;

std::unique_ptr<MusicPlayer> gPlayer;
BasicString* gMusicPath = nullptr;
// The player loops the music itself, without a gap; the deadline then only keeps time.
bool gLoopsItself = false;
// A new track sounds from the second loop step after PlayMusic: the end of the program's next
// frame, so that a volume set in that frame is heard from the first sample. Wait loops step
// every few milliseconds, so there it starts at once.
inline constexpr int START_STEPS = 2;
int gStartSteps = 0;
// Paused before it started: it starts on resume.
bool gStartOnResume = false;

int LoopLength()
{
    int length = gMusicWindow ? gMusicWindow->Length() : 0;
    return length > LOOP_LENGTH_MIN - 1 ? length : LOOP_LENGTH_MIN;
}

void SetPointer(bool visible)
{
    if (gInput) gInput->SetPointerVisible(visible);
}

}  // namespace

BasicString& MusicPathRef()
{
    if (!gMusicPath) {
        gMusicPath = new BasicString;
        std::atexit(DestroyMusicPath);
    }
    return *gMusicPath;
}

void DestroyMusicPath()
{
    delete gMusicPath;
    gMusicPath = nullptr;
}

void StopMusic()
{
    gMusicVolumeCache = -1.0;
    gMusicLoopDeadline = 0.0;
    gLoopsItself = false;
    gStartSteps = 0;
    gStartOnResume = false;
    if (gMusicWindow) gMusicWindow->Stop();
    gPlayer.reset();  // closed: its stream leaves the mixer
    gMusicWindow = nullptr;
}

void PlayMusic(const BasicString& file, int loop)
{
    SetLastErrorCode(RTERR_SUCCESS);
    StopMusic();
    BasicString name(file);  // file may be the path buffer itself
    BasicString& path = MusicPathRef();
    char* out = path.WritableBuffer(ARCHIVE_NAME_SIZE);
    int found = ResolveArchivePath(gMediaArchive, name.c_str(), out, 0);
    path.SyncLength();
    if (!found) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return;
    }
    // The pointer is hidden while the player is made, then put back as it was.
    bool shown = gInput && gInput->cursorVisible;
    SetPointer(false);
    gPlayer = OpenMusicPlayer(path.c_str());
    gMusicWindow = gPlayer.get();
    gMusicLoopDeadline = loop ? ClockMs() + LoopLength() : 0.0;
    // A file shorter than the shortest loop period still waits for its restart.
    gLoopsItself = loop && gMusicWindow && gMusicWindow->Length() >= LOOP_LENGTH_MIN && gMusicWindow->SetLooping(true);
    if (gMusicWindow) {
        gMusicWindow->SeekToStart();
        gStartSteps = START_STEPS;
    }
    SetPointer(shown);
    if (gMusicVolumeCache != 1.0) {
        gMusicVolumeCache = 1.0;
        if (gMusicWindow) gMusicWindow->SetVolume(1000);
    }
    SetPaused(0);
    if (gInput && !gInput->cursorVisible) {
        // Shown and hidden again: the cursor goes to the stored mouse position, the mouse
        // device is taken back.
        SetPointer(true);
        SetPointer(false);
    }
}

void SetMusicVolume(double v)
{
    if (v == gMusicVolumeCache) return;
    gMusicVolumeCache = v;
    if (gMusicWindow) gMusicWindow->SetVolume(SaturateToInt(v * 1000.0));
}

int IsMusicPlaying()
{
    if (!gMusicWindow) return 0;
    if (gMusicLoopDeadline > 0) return 1;
    return gMusicWindow->Position() < gMusicWindow->End() ? 1 : 0;
}

void PauseMusic(int pause)
{
    if (!gMusicWindow) return;
    if (pause) {
        if (gMusicLoopDeadline > 0) {
            gMusicPausedAt = ClockMs();
            gMusicLoopDeadline = -gMusicLoopDeadline;
        }
        if (gStartSteps > 0) gStartOnResume = true;
        gStartSteps = 0;
        gMusicWindow->Pause();
    } else {
        if (gMusicLoopDeadline < 0) gMusicLoopDeadline = -gMusicLoopDeadline + ClockMs() - gMusicPausedAt;
        if (gStartOnResume) gMusicWindow->Play();
        gStartOnResume = false;
        gMusicWindow->Resume();
    }
}

void RestartMusic()
{
    if (!gMusicWindow) return;
    gStartSteps = 0;
    gStartOnResume = false;
    gMusicWindow->SeekToStart();
    gMusicWindow->Play();
}

void MusicLoopStep()
{
    if (gMusicLoopDeadline > 0 && ClockMs() >= gMusicLoopDeadline) {
        gMusicLoopDeadline = ClockMs() + LoopLength();
        // A player that loops itself went on from its start at the end of the file, not at the
        // deadline: restarting it here would cut it or add a gap.
        if (gMusicWindow && !gLoopsItself) {
            gStartSteps = 0;
            gMusicWindow->Play();
            gMusicWindow->SeekToStart();
            gMusicWindow->Play();
        }
    }
    if (gStartSteps > 0 && --gStartSteps == 0 && gMusicWindow) gMusicWindow->Play();
}

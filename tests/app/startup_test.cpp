// Start-up's log and order, the program entry, and every way out of the program, each end in a
// forked child with its exit code and "exit" on standard output.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "runtime/declarations.h"
#include "core/maths.h"
#include "files/data_archive.h"
#include "input_audio/sound.h"
#include "net/session.h"
#include "net/sockets.h"
#include "platform/process.h"
#include "platform/testing/fakes.h"
#include "render2d/image.h"
#include "render2d/render2d.h"
#include "render3d/rainbows3d.h"
#include "core/runtime_services.h"
#include "tests/app/runtime_test_support.h"

namespace {

using ::testing::ExitedWithCode;

// The program of a forked test: which end its main procedure takes.
enum class Ending { End, CloseAfterFailedLoad, Escape, EscapeDisabled, LeftAltF4, RightAltF4, Assertion, Return };
// Set by RunTestProgram before WinMain and read inside the forked child by TestGameMain and
// PressForEnding.
Ending gEnding = Ending::End;
FakeInputSystem* gKeys = nullptr;

void TestSettings() { AppTitleRef() = "Ruckus_ace"; }

// Installed as the frame-start procedure, so that the keys are held from the first frame on: key 1
// for both Escape endings, 56 and 62 for LeftAltF4, 184 and 62 for RightAltF4.
void PressForEnding(uint64_t)
{
    switch (gEnding) {
    case Ending::Escape:
    case Ending::EscapeDisabled: gKeys->SetKey(1, true); break;
    case Ending::LeftAltF4: gKeys->SetKey(56, true), gKeys->SetKey(62, true); break;
    case Ending::RightAltF4: gKeys->SetKey(184, true), gKeys->SetKey(62, true); break;
    default: break;
    }
}

// Prints "game" and then takes the ending chosen in gEnding. The expected outputs show that most
// endings exit inside this call. The two "still running" endings continue after their three
// frames, and Return comes back to WinMain after printing "after the end".
void TestGameMain()
{
    std::printf("game\n");
    ProgramProcedures program = Program();
    program.frameStart = PressForEnding;
    RegisterProgramProcedures(program);
    switch (gEnding) {
    case Ending::End: EndProgram(); break;
    case Ending::CloseAfterFailedLoad:
        SetLastErrorCode(RTERR_NO_SUCH_FILE);  // as a sprite load that found no file leaves it
        QueueSourceEvent(SourceEvent{SourceEvent::Close});
        for (int i = 0; i < 3; ++i) ShowScreen();
        break;
    case Ending::Escape:
    case Ending::LeftAltF4:
        for (int i = 0; i < 3; ++i) ShowScreen();
        break;
    case Ending::EscapeDisabled:
    case Ending::RightAltF4:
        // RightAltF4 leaves the flag set, so whether it goes on running depends on its keys alone.
        gEscapeEndsProgram = gEnding == Ending::EscapeDisabled ? 0 : 1;
        for (int i = 0; i < 3; ++i) ShowScreen();
        std::printf("still running\n");
        EndProgram();
        break;
    case Ending::Assertion: CheckAssertion(0); break;
    case Ending::Return: break;
    }
    std::printf("after the end\n");  // never reached
}

// The argument list holds only a program name. The tests wrap this call in EXPECT_EXIT and expect
// it to end the child process even when the main procedure returns.
void RunTestProgram(Ending ending)
{
    gEnding = ending;
    gKeys = static_cast<FakeInputSystem*>(&ActiveInputSystem());
    char name[] = "ruckus";
    char* argv[] = {name, nullptr};
    WinMain(1, argv, 0, ProgramProcedures{TestSettings, TestGameMain});
}

int gQuitCalls = 0;
double CountQuit()
{
    ++gQuitCalls;
    ExitProgram();  // inside the shutdown: returns at once
    return 0;
}
double FailInQuit()
{
    FailProgram(RTERR_OUT_OF_BOUNDS);  // cannot re-enter the exit path; the mark stays
    return 0;
}
// A close that arrives while the exit is under way: the pump hands it to the window procedure.
double PumpCloseInQuit()
{
    SourceEvent close;
    close.kind = SourceEvent::Close;
    QueueSourceEvent(close);
    gOpenGLRainbows->PumpMessages(nullptr);
    // Prints 1 for "close taken" when the pump left no window message queued, and 1 while the main
    // window still exists.
    std::printf("close taken %d, window alive %d\n", QueuedWindowMessages() == 0 ? 1 : 0,
                ActiveWindowSystem().IsWindow(gMainWindow) ? 1 : 0);
    return 0;
}
const CallbackEntry COUNT_QUIT_TABLE[] = {{CountQuit, "PRX_ON_QUIT"}, {nullptr, nullptr}};
const CallbackEntry FAIL_QUIT_TABLE[] = {{FailInQuit, "PRX_ON_QUIT"}, {nullptr, nullptr}};
const CallbackEntry PUMP_CLOSE_QUIT_TABLE[] = {{PumpCloseInQuit, "PRX_ON_QUIT"}, {nullptr, nullptr}};

// What a forked child reports from its at-exit handlers, registered before start-up so that
// they run after everything the runtime registers (SDL's release included).
FakeWindowSystem* gFakeAtExit = nullptr;
// The main window's id, kept before std::exit so that the at-exit report can ask whether it still
// exists.
WindowId gWindowAtExit = 0;
void ReportDestroys()
{
    int n = 0;
    for (const std::string& call : gFakeAtExit->calls) n += call == "destroy" ? 1 : 0;
    std::printf("destroy calls %d\n", n);
}
void ReportWindowAfterQuit()
{
    std::printf("window after quit %d\n", ActiveWindowSystem().IsWindow(gWindowAtExit) ? 1 : 0);
}

// Splits text after each '\n' and keeps the newline; "a\nb" gives {"a\n", "b"}, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Golden log lines for start-up and shutdown. The exepath line holds dir_ because the base points
// both the executable folder and the current folder there.
class StartupTest : public RuntimeTestBase {
protected:
    std::vector<std::string> StartupLines() const
    {
        return {"Start new log...\n", "debug works at all\n", "timer\n", "rbow\n", "c'tor\n", "sprpix\n", "done\n",
                "ok\n", "about fine\n", "rbow init\n", "WIN32 init video\n", "get accurate timer - 1st call\n",
                "flip - 1st call\n", "BGRA ext NOT supported\n", "(null)\n", "init fbo\n", "2D VP\n",
                "OGRB init [OK]\n", "Cptn\n", "Network\n", "Input\n", "Window mode\n", "Create DXin\n", "reptr\n",
                "getexe\n", "cd\n", "exepath=curdir= " + dir_.string() + "\n", "Init Finalized\n"};
    }
    // The fake window system has no GL: the built-in font cannot be uploaded, which is logged.
    std::vector<std::string> FakeWindowStartupLines() const
    {
        std::vector<std::string> lines = StartupLines();
        // Inserted just before "Init Finalized\n", which stays last.
        lines.insert(lines.end() - 1, NO_FONT_LINE);
        return lines;
    }
    static constexpr const char* NO_FONT_LINE = "InstallBuiltinFont: texture upload failed for font slot 0\n";
    std::vector<std::string> ShutdownLines() const { return {"Shut down PRX\n", "prx is shut down\n"}; }
};

}  // namespace

// The child exits with 0. Its log is start-up followed by shutdown, and standard output ends with
// "exit".
TEST_F(StartupTest, EndStatementRunsStartUpProgramAndShutdown)
{
    EXPECT_EXIT((RedirectStdout(), RunTestProgram(Ending::End)), ExitedWithCode(0), "");
    std::vector<std::string> expected = FakeWindowStartupLines();
    for (const std::string& line : ShutdownLines()) expected.push_back(line);
    EXPECT_EQ(Lines(Log()), expected);
    EXPECT_EQ(Stdout(), "game\nexit\n");
}

// In-process start: the log, the caption and the visible window, with the renderer's window as
// both the main window and the input window. The folder and every subsystem are set up, the
// program is not paused, and the clock base sits within 1 ms of now.
TEST_F(StartupTest, StartUpLogIsTheGoldenListWithInitFinalizedLast)
{
    ASSERT_EQ(InitRuntime(0, 1, "Caption"), 1);
    EXPECT_EQ(Lines(Log()), FakeWindowStartupLines());
    EXPECT_EQ(window_->title, "Caption");
    EXPECT_STREQ(gWindowCaption.c_str(), "Caption");
    EXPECT_TRUE(window_->visible);
    EXPECT_EQ(gMainWindow, gOpenGLRainbows->hwnd);
    EXPECT_EQ(gInput->window, gMainWindow);
    EXPECT_EQ(GetCurrentFolder(), dir_.string());
    EXPECT_NE(gNetSession, nullptr);
    EXPECT_NE(gRainbows3D, nullptr);
    EXPECT_EQ(gOpenGLRainbows->renderer3D, gRainbows3D);
    EXPECT_NE(gSoundDevice, nullptr);
    EXPECT_NE(gSoundSlots, nullptr);
    EXPECT_NE(gDataArchive, nullptr);
    EXPECT_NE(gMediaArchive, nullptr);
    EXPECT_EQ(gAppPaused, 0);
    EXPECT_NEAR(MsSinceStart(), 0.0, 1.0);  // the time base is the end of start-up
}

// A second argument of 0 gives a hidden window; start-up still reaches its last line and creates
// the sound device.
TEST_F(StartupTest, HiddenStartCompletesEveryStep)
{
    ASSERT_EQ(InitRuntime(0, 0, "Hidden"), 1);
    EXPECT_FALSE(window_->visible);
    EXPECT_EQ(window_->look, WindowLook::Hidden);
    EXPECT_EQ(Lines(Log()).back(), "Init Finalized\n");
    EXPECT_NE(gSoundDevice, nullptr);
}

// The first draw after start-up equals the first draw after reseeding with TEST_MODE_SEED, so
// start-up leaves the generator freshly seeded with it.
TEST_F(StartupTest, TestModeSeedsTheGeneratorWithTheFixedSeed)
{
    ASSERT_EQ(InitRuntime(0, 1, "Seed"), 1);
    uint32_t first = gRandom.Next();
    RandomSeed(TEST_MODE_SEED);
    EXPECT_EQ(gRandom.Next(), first);
}

TEST_F(StartupTest, DefaultFontFileIsPngFirstThenBmpElseBuiltin)
{
    namespace fs = std::filesystem;
    struct Case {
        bool png, bmp;
        std::vector<std::string> loads;
    };
    // Static so that the lambda, which captures nothing, can still reach it.
    static std::vector<std::string> loads;
    SetStartupFontSteps(
        [](const BasicString& file, int slot) {
            loads.push_back(fs::path(file.c_str()).filename().string() + " " + std::to_string(slot));
        },
        nullptr);
    // The PNG wins when both files exist, the BMP is used alone, and with neither no file load is
    // asked for.
    for (const Case& c : {Case{true, true, {"smalfont.png 0"}}, Case{false, true, {"smalfont.bmp 0"}},
                          Case{false, false, {}}}) {
        fs::remove(dir_ / "smalfont.png");
        fs::remove(dir_ / "smalfont.bmp");
        if (c.png) std::ofstream(dir_ / "smalfont.png") << "x";
        if (c.bmp) std::ofstream(dir_ / "smalfont.bmp") << "x";
        loads.clear();
        ASSERT_EQ(InitRuntime(0, 1, "Fonts"), 1);
        EXPECT_EQ(loads, c.loads) << c.png << c.bmp;
        // Without GL the built-in font is attempted, logged as failed, and slot 0 stays free.
        EXPECT_NE(Log().find(NO_FONT_LINE), std::string::npos) << "built-in font attempted in slot 0";
        EXPECT_EQ(gOpenGLRainbows->sprites[0xFFE0].width, 0);
        ShutdownRuntime();
        // Cleared so that the next pass starts and shuts down again; a second shutdown otherwise
        // does nothing, as ShutdownTwice shows.
        gShutdownDone = 0;
    }
    // The default font steps come back for later tests.
    SetStartupFontSteps(nullptr, nullptr);
}

// A refused window ends the child with 1 and the message on standard error. The main procedure
// never runs, so "game" is missing from standard output.
TEST_F(StartupTest, WindowFailureLogsSaysSoAndExitsWithOne)
{
    window_->refuseWindow = true;
    EXPECT_EXIT((RedirectStdout(), RunTestProgram(Ending::End)), ExitedWithCode(1),
                "Window or OpenGL context could not be created");
    std::vector<std::string> lines = Lines(Log());
    std::vector<std::string> all = StartupLines();
    // The first 11 lines run from "Start new log..." through "WIN32 init video\n"; the failure is
    // logged right after them.
    std::vector<std::string> expected(all.begin(), all.begin() + 11);
    expected.push_back("Window or OpenGL context could not be created: the window or its OpenGL context was refused\n");
    expected.push_back("Shut down PRX\n");
    expected.push_back("prx is shut down\n");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Stdout(), "exit\n");  // the program never ran
}

// Each ending runs in a child of its own. Only the failed assertion exits with 1; the two endings
// that keep running print "still running" before their own EndProgram.
TEST_F(StartupTest, EveryEndPathHasItsExitCode)
{
    struct Case {
        Ending ending;
        int code;
        const char* out;
    };
    for (const Case& c : {Case{Ending::End, 0, "game\nexit\n"}, Case{Ending::CloseAfterFailedLoad, 0, "game\nexit\n"},
                          Case{Ending::Escape, 0, "game\nexit\n"}, Case{Ending::LeftAltF4, 0, "game\nexit\n"},
                          Case{Ending::EscapeDisabled, 0, "game\nstill running\nexit\n"},
                          Case{Ending::RightAltF4, 0, "game\nstill running\nexit\n"},
                          Case{Ending::Assertion, 1, "game\nexit\n"}, Case{Ending::Return, 0, "game\nafter the end\nexit\n"}}) {
        EXPECT_EXIT((RedirectStdout(), RunTestProgram(c.ending)), ExitedWithCode(c.code), "")
            << static_cast<int>(c.ending);
        EXPECT_EQ(Stdout(), c.out) << static_cast<int>(c.ending);
    }
}

TEST_F(StartupTest, FatalErrorInsideTheQuitCallbackExitsWithOne)
{
    SetCallbackTable(FAIL_QUIT_TABLE);
    EXPECT_EXIT((RedirectStdout(), RunTestProgram(Ending::End)), ExitedWithCode(1), "");
    // The failure inside the quit callback sets exit code 1, yet the shutdown still reaches its
    // last line.
    EXPECT_EQ(Lines(Log()).back(), "prx is shut down\n");  // the shutdown went on
    EXPECT_EQ(Stdout(), "game\nexit\n");
}

TEST_F(StartupTest, CloseDuringTheExitLeavesTheWindowToTheShutdown)
{
    SetCallbackTable(PUMP_CLOSE_QUIT_TABLE);
    gFakeAtExit = window_;
    auto run = [] {
        std::atexit(ReportDestroys);
        RunTestProgram(Ending::End);
    };
    EXPECT_EXIT((RedirectStdout(), run()), ExitedWithCode(0), "");
    // The close answers 0 and does nothing else; the shutdown destroys the window once.
    EXPECT_EQ(Stdout(), "game\nclose taken 1, window alive 1\nexit\ndestroy calls 1\n");
    EXPECT_EQ(Lines(Log()).back(), "prx is shut down\n");
}

TEST_F(StartupTest, DebugModeEndLogsTheErrorAndLines)
{
    auto run = [this] {
        RedirectStdout();
        InitRuntime(0, 1, "Debug");
        // The last seven log lines are the end marker, four numbers and the two shutdown lines.
        gDebugMode = 1;
        gCurrentLine = 42;
        SetDebugPosition(7, 42);
        EndProgram();
    };
    EXPECT_EXIT(run(), ExitedWithCode(0), "");
    std::vector<std::string> lines = Lines(Log());
    std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"-End On Line\n", "0\n", "41\n", "42\n", "7\n", "Shut down PRX\n",
                                               "prx is shut down\n"}));
}

// A second shutdown adds nothing to the log and does not run the quit callback again. After the
// first, every subsystem global is null, the main-window id is 0 and the fake window has been
// destroyed.
TEST_F(StartupTest, ShutdownTwiceRunsTheQuitCallbackOnce)
{
    SetCallbackTable(COUNT_QUIT_TABLE);
    gQuitCalls = 0;
    InstallRuntimeHooks();
    ASSERT_EQ(InitRuntime(0, 1, "Twice"), 1);
    gExitInProgress = 1;  // ExitProgram inside the callback returns at once
    ShutdownRuntime();
    std::string once = Log();
    ShutdownRuntime();
    EXPECT_EQ(gQuitCalls, 1);
    EXPECT_EQ(Log(), once);
    EXPECT_EQ(gOpenGLRainbows, nullptr);
    EXPECT_EQ(gInput, nullptr);
    EXPECT_EQ(gRainbows3D, nullptr);
    EXPECT_EQ(gNetSession, nullptr);
    EXPECT_EQ(gSoundDevice, nullptr);
    EXPECT_EQ(gSoundSlots, nullptr);
    EXPECT_EQ(gDataArchive, nullptr);
    EXPECT_EQ(gMainWindow, 0u);
    EXPECT_FALSE(window_->IsWindow(window_->window));
}

// The session is freed beforehand and 20 extra references are taken. Shutdown still drops exactly
// 16, and the rest are released afterwards so that later tests start with none.
TEST_F(StartupTest, ShutdownWithoutSessionStillShutsSocketsDownSixteenTimes)
{
    ASSERT_EQ(InitRuntime(0, 1, "Net"), 1);
    FreeNetSession(gNetSession);
    gNetSession = nullptr;
    for (int i = 0; i < 20; ++i) SocketsInit();
    const int references = SocketInitCount();
    ShutdownRuntime();
    EXPECT_EQ(references - SocketInitCount(), 16);
    while (SocketInitCount() > 0) SocketsShutdown();
}

// Joining and splitting give back spaces, tabs, quotes, an empty argument, trailing backslashes
// and a backslash before a quote unchanged. Plain words are joined with a single space and no
// quoting.
TEST_F(StartupTest, CommandLineReadsBackThroughTheSplitter)
{
    const char* argv[] = {"/opt/game/ruckus", "plain", "two words", "tab\there", "quote\"d", "", "back\\slash\\",
                          "x\\\"y"};
    BasicString line = JoinCommandLine(8, argv);
    EXPECT_EQ(SplitCommandLine(line.c_str()),
              (std::vector<std::string>(std::begin(argv), std::end(argv))));
    EXPECT_STREQ(JoinCommandLine(2, argv).c_str(), "/opt/game/ruckus plain");
}

TEST_F(StartupTest, EntryWithoutMainStartsAndClearsTheErrorState)
{
    // Start-up must clear this error code from 5 to 0.
    gLastErrorCode = 5;
    EXPECT_EQ(InitEntryNoMain(0, 0, 0), 1);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(Lines(Log()).back(), "Init Finalized\n");
}

// With a real window the font upload works, so NO_FONT_LINE is absent from the expected log.
TEST_F(StartupTest, RealWindowStartUpLogIsTheGoldenList)
{
    // A forked child lacks the GL driver's threads that earlier tests started, and waits on
    // them for good when the context goes: a fresh process starts its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UseSdlWindowSystem();
    auto run = [this] {
        RedirectStdout();
        if (!InitRuntime(0, 1, "Real")) std::exit(3);
        EndProgram();
    };
    EXPECT_EXIT(run(), ExitedWithCode(0), "");
    EXPECT_EQ(Stdout(), "exit\n");
    const std::string software = "*** OpenGL Software Emulation - update driver!\n";
    std::vector<std::string> expected = StartupLines();
    // A real context offers BGRA; llvmpipe is reported once, right after the video start.
    expected.erase(expected.begin() + 13, expected.begin() + 15);
    expected.insert(expected.begin() + 13, "BGRA ext supported\n");
    // Position 11 comes right after "WIN32 init video\n", and the line is expected only when the
    // log has it.
    if (Log().find(software) != std::string::npos) expected.insert(expected.begin() + 11, software);
    for (const std::string& line : ShutdownLines()) expected.push_back(line);
    EXPECT_EQ(Lines(Log()), expected);
}

// The child exits with the window still open and no shutdown. The report, registered before
// start-up, runs after the runtime's own at-exit handlers and must find the window gone.
TEST_F(StartupTest, SdlIsReleasedAtExitEvenWithTheWindowStillOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process starts SDL itself
    UseSdlWindowSystem();
    auto run = [this] {
        RedirectStdout();
        std::atexit(ReportWindowAfterQuit);
        if (!InitRuntime(0, 1, "Quit")) std::exit(3);
        gWindowAtExit = gMainWindow;
        std::exit(0);  // no shutdown: SDL goes with the window, its context and the sound device
    };
    // The leak checker runs last and would end the child with its own code.
    EXPECT_EXIT(run(), ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("LeakSanitizer")));
    EXPECT_EQ(Stdout(), "window after quit 0\n");
}

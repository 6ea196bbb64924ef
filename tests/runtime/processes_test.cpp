// Opening documents, starting programs, the console and the file dialogs, with the window
// steps recorded through the hooks.
#include "runtime/processes.h"

#include <gtest/gtest.h>

#include "core/runtime_services.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/testing/fakes.h"

namespace fs = std::filesystem;

namespace {

// The process commands' window steps as the only entries of the services record but the exit
// step.
void UseWindowHooks(const ProcessWindowHooks& hooks)
{
    RuntimeServices services{};
    // The exit step is copied from the services registered now, so a test that ends the program
    // still reaches it. Every other entry stays value-initialised, and so stays empty.
    services.exitProgram = Services().exitProgram;
    services.processWindow = hooks;
    RegisterRuntimeServices(services);
}

// The hooks fill this in call order. Each test compares it with the window steps it expects from
// one command.
std::vector<std::string> gSteps;
// These flags are what the query hooks return: gEscapeEnds for the first hook, gRendererFullscreen
// for the fourth and gFullscreenSetting for the ninth. Each test sets them before running a
// command.
bool gRendererFullscreen = false;
bool gFullscreenSetting = false;
bool gEscapeEnds = false;

void Record(const char* step) { gSteps.push_back(step); }

// Hooks that write down each window step in order.
class RecordingHooks : public ::testing::Test {
protected:
    // The record and flags are reset before the hooks go in, so each test starts with a windowed
    // renderer, the fullscreen setting off and the escape switch cleared.
    void SetUp() override
    {
        gSteps.clear();
        gRendererFullscreen = gFullscreenSetting = gEscapeEnds = false;
        // The hooks are positional. Query hooks return the globals above, and action hooks append
        // their own step name, so the order of gSteps is the order of the calls.
        UseWindowHooks({
            [] { return gEscapeEnds; },
            [] { Record("shutdown"); },
            [] { Record("exit-in-progress"); },
            [] { return gRendererFullscreen; },
            [] { Record("windowed"); },
            [] { Record("fullscreen"); },
            [] { Record("activate"); },
            [] { Record("hide"); },
            [] { return gFullscreenSetting; },
            [] { Record("screen-mode"); },
        });
    }
    // Hooks, dialog backend and document opener go back to empty, so no later suite calls into
    // this fixture's fakes.
    void TearDown() override
    {
        UseWindowHooks({});
        SetFileDialogBackend(nullptr);
        SetDocumentOpener(nullptr);
    }
};

using ProcessesTest = RecordingHooks;
using FileDialogCommandTest = RecordingHooks;

// RunProgram returns 1 when the program started and 0 when it did not, and writes the exit code
// into code. The third argument is 1 here. CommandBufferGrowsAndNoShellRuns passes 0.
double RunCommand(const char* command, double wait, double& code)
{
    BasicString line(command);
    return RunProgram(line, wait, 1, code);
}

TEST_F(ProcessesTest, RunAndWait)
{
    // Starting from -5 shows that the 3 really was written by the call.
    double code = -5;
    EXPECT_EQ(RunCommand("/bin/sh -c \"exit 3\"", 1, code), 1);
    EXPECT_EQ(code, 3);
}

// A wait flag of -1 or NaN waits like 1. With a flag of 0, or when nothing starts, code is still
// overwritten with 0 rather than left at -5. An empty command starts nothing.
TEST_F(ProcessesTest, ExitCodeOnlyWhenWaited)
{
    struct Case {
        const char* command;
        double wait;
        double started;
        double code;
    } cases[] = {
        {"/bin/true", 1, 1, 0},
        {"sh -c \"exit 42\"", -1, 1, 42},
        {"sh -c \"exit 42\"", NAN, 1, 42},  // a not-a-number flag counts as set
        {"sh -c \"exit 42\"", 0, 1, 0},
        {"/no/such/program", 1, 0, 0},
        {"", 1, 0, 0},
    };
    for (const Case& c : cases) {
        double code = -5;
        EXPECT_EQ(RunCommand(c.command, c.wait, code), c.started) << c.command;
        EXPECT_EQ(code, c.code) << c.command;
    }
}

// The window steps run even when the start fails. The window goes windowed and is activated, and
// it goes back to fullscreen only when the renderer hook reported fullscreen.
TEST_F(ProcessesTest, WindowStepsEvenWhenNothingStarts)
{
    double code;
    gRendererFullscreen = true;
    EXPECT_EQ(RunCommand("/no/such/program", 1, code), 0);
    EXPECT_EQ(gSteps, (std::vector<std::string>{"windowed", "activate", "fullscreen"}));
    gSteps.clear();
    gRendererFullscreen = false;
    EXPECT_EQ(RunCommand("/bin/true", 1, code), 1);
    EXPECT_EQ(gSteps, (std::vector<std::string>{"windowed", "activate"}));
}

// The command line is split without a shell, so echo just prints "a;touch" and the path and exits
// 0, and the marker file never appears. The caller's buffer grows to at least 1024 bytes while its
// text and len stay consistent.
TEST_F(ProcessesTest, CommandBufferGrowsAndNoShellRuns)
{
    std::string marker = (fs::temp_directory_path() / "ruckus_processes_marker").string();
    fs::remove(marker);
    BasicString line(("echo a;touch " + marker).c_str());
    double code = -1;
    EXPECT_EQ(RunProgram(line, 1, 0, code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_GE(line.cap, 1024u);
    EXPECT_STREQ(line.c_str(), ("echo a;touch " + marker).c_str());
    EXPECT_EQ(line.len, static_cast<uint32_t>(line.TextLength()));
}

TEST_F(ProcessesTest, RunProgramAndEndExitCodes)
{
    // RunProgramAndEnd ends the process itself: code 0 when the program started, 1 when it did
    // not.
    EXPECT_EXIT(RunProgramAndEnd(BasicString("/bin/true")), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(RunProgramAndEnd(BasicString("/no/such/program")), ::testing::ExitedWithCode(1), "");
}

TEST_F(ProcessesTest, RunProgramAndEndShutsDownFirstAndStartsTheProgram)
{
    std::string marker = (fs::temp_directory_path() / "ruckus_processes_started").string();
    fs::remove(marker);
    // The first hook stays null and the other two print to stderr, so the death-test matcher can
    // check that shutdown comes before exit-in-progress.
    UseWindowHooks({
        nullptr,
        [] { fputs("shutdown\n", stderr); },
        [] { fputs("exit-in-progress\n", stderr); },
    });
    EXPECT_EXIT(RunProgramAndEnd(BasicString(("touch " + marker).c_str())), ::testing::ExitedWithCode(0),
                "shutdown\nexit-in-progress");
    // The started program can outlive the test's child process, so the marker is polled for up to
    // 5000 × 2 ms = 10 s before giving up.
    for (int i = 0; i < 5000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
}

std::vector<std::string> gOpened;
void RecordOpen(const char* path) { gOpened.push_back(path); }

// SetUp leaves gEscapeEnds false. OpenDocument then only hands the path to the opener and touches
// no window hook.
TEST_F(ProcessesTest, OpenDocumentWithTheSwitchClearedReturns)
{
    gOpened.clear();
    SetDocumentOpener(RecordOpen);
    OpenDocument(BasicString("/data/manual.pdf"));
    EXPECT_EQ(gOpened, std::vector<std::string>{"/data/manual.pdf"});
    EXPECT_TRUE(gSteps.empty());  // no shutdown, the window stays
}

TEST_F(ProcessesTest, OpenDocumentWithTheSwitchSetEndsTheProgram)
{
    SetDocumentOpener([](const char* path) { fprintf(stderr, "open %s\n", path); });
    UseWindowHooks({[] { return true; }, [] { fputs("shutdown\n", stderr); }});
    // With the first hook returning true, shutdown runs before the document is opened and the
    // process exits with 0.
    EXPECT_EXIT(OpenDocument(BasicString("a.txt")), ::testing::ExitedWithCode(0), "shutdown\nopen a.txt");
}

TEST_F(ProcessesTest, SleepOfANegativeTimeReturnsAtOnce)
{
    // On the fake clock, a sleep of zero or less sleeps nothing and leaves the tick unchanged. A
    // positive sleep adds exactly its milliseconds. The real clock is put back at the end.
    FakeClock& clock = UseFakeClock();
    uint64_t before = clock.TickMs();
    SleepMs(-1);
    SleepMs(0);
    EXPECT_EQ(clock.SleptMs(), 0);
    EXPECT_EQ(clock.TickMs(), before);
    SleepMs(25);
    EXPECT_EQ(clock.SleptMs(), 25);
    UseRealClock();
}

// --- Console ---

// A console whose streams are temporary files.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Temporary files are real FILE streams, so the test can write input, rewind it and read
        // back output.
        in_ = std::tmpfile();
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        SetConsoleStreams(in_, out_, err_);
    }
    void TearDown() override
    {
        // The console is detached before the files are closed, so it never holds a closed stream.
        SetConsoleStreams(nullptr, nullptr, nullptr);
        std::fclose(in_);
        std::fclose(out_);
        std::fclose(err_);
    }
    // Rewinding after the write makes the next console read start at the first byte.
    void Input(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), in_);
        std::rewind(in_);
    }
    // This reads from the start, so it returns everything written so far.
    static std::string Contents(FILE* f)
    {
        std::rewind(f);
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
};

TEST_F(ConsoleTest, ReadOneLine)
{
    Input("abc\n");
    EXPECT_STREQ(ConsoleReadLine().c_str(), "abc");
}

TEST_F(ConsoleTest, LineEndsAndEndOfInput)
{
    // Traced: "abc\r\n" gives "abc"; "x\r\r\n" loses only the \r next to \n and gives "x\r"; "\n"
    // gives ""; "last" ends at end of input without a newline; after that every call gives "".
    Input("abc\r\nx\r\r\n\nlast");
    for (const char* expected : {"abc", "x\r", "", "last", "", ""}) {
        EXPECT_STREQ(ConsoleReadLine().c_str(), expected);
    }
}

TEST_F(ConsoleTest, LongLineTakesSeveralCalls)
{
    // 5000 bytes come back as 4094 and then 906 (5000 − 4094). The third call gives an empty line.
    Input(std::string(5000, 'q') + "\n");
    EXPECT_EQ(ConsoleReadLine().len, 4094u);
    EXPECT_EQ(ConsoleReadLine().len, 906u);
    EXPECT_EQ(ConsoleReadLine().len, 0u);
}

TEST_F(ConsoleTest, PrintWritesTheTextUnchanged)
{
    OpenConsole();
    // Each call returns the byte count written. "%d" is written as plain text and never used as a
    // format.
    EXPECT_EQ(ConsolePrint(BasicString("score: 10\n")), 10);
    EXPECT_EQ(ConsolePrint(BasicString("no newline %d")), 13);
    EXPECT_EQ(ConsolePrintError(BasicString("oops")), 4);
    EXPECT_EQ(ConsolePrint(BasicString("")), 0);
    EXPECT_EQ(Contents(out_), "score: 10\nno newline %d");
    EXPECT_EQ(Contents(err_), "oops");
}

// --- File dialogs ---

FileDialogRequest gRequest;
// nullopt stands for a cancelled dialog.
std::optional<std::string> gAnswer;
// The fake keeps the request for inspection, records "dialog" between the window steps, and moves
// the current folder to "/" so tests can check that ShowFileDialog puts it back.
std::optional<std::string> FakeDialog(const FileDialogRequest& request)
{
    gRequest = request;
    Record("dialog");
    SetCurrentFolder("/");  // dialogs may move the current directory
    return gAnswer;
}

TEST_F(FileDialogCommandTest, ChosenFileComesBack)
{
    SetFileDialogBackend(FakeDialog);
    gAnswer = "/data/a.txt";
    EXPECT_STREQ(ShowFileDialog(1, BasicString("Text|*.txt")).c_str(), "/data/a.txt");
}

// A cancelled or empty answer gives "NO_FILE". Backslashes become forward slashes. Bytes that are
// not UTF-8 pass through unchanged. After every case the current folder is what it was before.
TEST_F(FileDialogCommandTest, AnswersAndCurrentDirectory)
{
    SetFileDialogBackend(FakeDialog);
    std::string before = GetCurrentFolder();
    struct Case {
        std::optional<std::string> answer;
        const char* result;
    } cases[] = {
        {std::nullopt, "NO_FILE"},
        {"C:\\data\\a.txt", "C:/data/a.txt"},
        {"/data/\xE9t\xE9.txt", "/data/\xE9t\xE9.txt"},
        {"", "NO_FILE"},
    };
    for (const Case& c : cases) {
        gAnswer = c.answer;
        EXPECT_STREQ(ShowFileDialog(1, BasicString("Text|*.txt")).c_str(), c.result);
        EXPECT_EQ(GetCurrentFolder(), before);
    }
    // The request carries the folder that was current when the dialog opened.
    EXPECT_EQ(gRequest.folder, before);
    gAnswer = "/" + std::string(1022, 'p');  // 1023 bytes: fits with its NUL
    EXPECT_EQ(ShowFileDialog(0, BasicString("")).len, 1023u);
    // A 1024-byte answer has no room for its NUL, so it yields "NO_FILE" rather than a cut path.
    gAnswer = "/" + std::string(1023, 'p');
    EXPECT_STREQ(ShowFileDialog(0, BasicString("")).c_str(), "NO_FILE");
}

TEST_F(FileDialogCommandTest, WindowComesBackTheWayItWas)
{
    SetFileDialogBackend(FakeDialog);
    gAnswer = std::nullopt;
    ShowFileDialog(1, BasicString(""));
    EXPECT_EQ(gSteps, (std::vector<std::string>{"hide", "dialog", "windowed"}));
    gSteps.clear();
    gFullscreenSetting = true;
    ShowFileDialog(0, BasicString(""));
    EXPECT_EQ(gSteps, (std::vector<std::string>{"hide", "dialog", "screen-mode"}));
    EXPECT_FALSE(gRequest.open);
}

// The filter text is split at '|' into description and pattern pairs. A trailing lone description
// is dropped, and an empty description or pattern ends the list. The whole text is cut at 1022
// bytes first: 1018 + '|' + "*.a" = 1022. With 1030 description bytes no '|' survives, so there
// are no pairs.
TEST_F(FileDialogCommandTest, FilterBecomesPairs)
{
    SetFileDialogBackend(FakeDialog);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    std::string longDescription(1030, 'd');
    struct Case {
        std::string filter;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"Text|*.txt", {{"Text", "*.txt"}}},
        {"Images|*.png;*.jpg|All|*.*", {{"Images", "*.png;*.jpg"}, {"All", "*.*"}}},
        {"Odd|*.a|Lone", {{"Odd", "*.a"}}},
        {"Odd|*.a|Lone|", {{"Odd", "*.a"}}},
        {"|*.txt|All|*", {}},  // an empty text ends the list
        {"A||B|*.b", {}},
        {"A|*.a||B|*.b", {{"A", "*.a"}}},
        {std::string(1018, 'x') + "|*.abc", {{std::string(1018, 'x'), "*.a"}}},  // cut at 1022
        {longDescription + "|*", {}},
    };
    for (const Case& c : cases) {
        ShowFileDialog(1, BasicString(c.filter.c_str()));
        Pairs got;
        for (const FileDialogFilter& f : gRequest.filters) got.push_back({f.description, f.patterns});
        EXPECT_EQ(got, c.pairs) << c.filter.substr(0, 40);
    }
}

TEST_F(FileDialogCommandTest, HeadlessRunAnswersNoFile)
{
    // The variable's old value is kept and restored, or removed if it was unset, so later tests
    // see the environment as it was.
    std::optional<std::string> saved = GetEnvVariable("RUCKUS_HEADLESS");
    SetEnvVariable("RUCKUS_HEADLESS", "1");
    EXPECT_STREQ(ShowFileDialog(1, BasicString("Text|*.txt")).c_str(), "NO_FILE");
    SetEnvVariable("RUCKUS_HEADLESS", saved ? saved->c_str() : nullptr);
}

}  // namespace

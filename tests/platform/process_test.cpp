// Starting programs without a shell, waiting for them, the desktop opener and file dialogs.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// RunAndWait splits the text by the rules tested in SplitCommandLineFollowsTheWindowsRules and
// starts the argument list directly, so no shell ever sees the text. A failed start gives pid -1,
// and WaitProcess turns that into -1, so here a failed start and a failed wait look the same.
int RunAndWait(const char* command) { return WaitProcess(StartProcess(SplitCommandLine(command))); }

TEST(ProcessTest, StartAndWait)
{
    int pid = StartProcess({"/bin/true"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitProcess(pid), 0);
}

TEST(ProcessTest, ExitCodesComeBack)
{
    // The double quotes make "exit 3" a single argument after -c, and the child's exit code comes
    // back unchanged as the wait result.
    EXPECT_EQ(RunAndWait("/bin/sh -c \"exit 3\""), 3);
    EXPECT_EQ(RunAndWait("sh -c \"exit 255\""), 255);  // found on PATH
    // A bare name with no slash is looked up on PATH; false exits with 1.
    EXPECT_EQ(RunAndWait("false"), 1);
    // A signal gives 128 + its number, as in the shell.
    EXPECT_EQ(RunAndWait("/bin/sh -c \"kill -9 $$\""), 128 + 9);
}

TEST(ProcessTest, ProgramsThatCannotStart)
{
    ScratchFolder scratch;
    std::string plain = scratch.Path("not_executable");
    // The file starts with a shebang but is written without execute permission, so it must be
    // refused like a missing program.
    std::ofstream(plain) << "#!/bin/sh\n";
    // An empty argument list and an empty program name both give -1 and no child.
    EXPECT_EQ(StartProcess({}), -1);
    EXPECT_EQ(StartProcess({""}), -1);
    EXPECT_EQ(StartProcess({"/no/such/program"}), -1);
    // A name that PATH does not hold fails at start with -1, not later as an exit code from a
    // child.
    EXPECT_EQ(StartProcess({"no-such-program-ruckus"}), -1);
    EXPECT_EQ(StartProcess({plain}), -1);
    EXPECT_EQ(StartProcess({scratch.Path("")}), -1);  // a folder
    // WaitProcess returns -1 for -1 and 0. Neither can be a pid from a successful StartProcess,
    // which is always above 0.
    EXPECT_EQ(WaitProcess(-1), -1);
    EXPECT_EQ(WaitProcess(0), -1);
}

TEST(ProcessTest, CommandTextIsNeverGivenToAShell)
{
    ScratchFolder scratch;
    std::string marker = scratch.Path("X");
    // Each command joins an echo to a touch of the marker with a shell operator. Split and run as
    // echo with literal arguments, it exits 0 and the marker never appears; the touch would run
    // only under a shell.
    for (std::string command : {"echo a;touch " + marker, "echo a|touch " + marker, "echo $(touch " + marker + ")",
                                "echo a&&touch " + marker, "echo `touch " + marker + "`"}) {
        EXPECT_EQ(RunAndWait(command.c_str()), 0) << command;
        EXPECT_FALSE(fs::exists(marker)) << command;
    }
}

TEST(ProcessTest, ArgumentsReachTheChildIntact)
{
    ScratchFolder scratch;
    std::string out = scratch.Path("args");
    // After splitting, the arguments are /bin/sh, -c, the script printf '%s|' "$@" > out, then sh
    // as $0, followed by a b, q"x, c;d, an empty argument, and e\\f. The backslashes before f stay
    // because no quote follows them. The script prints each argument followed by '|'.
    std::string command = "/bin/sh -c \"printf '%s|' \\\"$@\\\" > " + out + "\" sh \"a b\" q\\\"x c;d \"\" e\\\\f";
    ASSERT_EQ(RunAndWait(command.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(out), "a b|q\"x|c;d||e\\\\f|");
}

TEST(ProcessTest, SplitCommandLineFollowsTheWindowsRules)
{
    struct Case {
        const char* command;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog", {"prog"}},
        {"  prog  a\tb ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \\\"a", {"prog", "\"a"}},               // 1 backslash: literal quote
        {"prog \\\\\"a b\"", {"prog", "\\a b"}},        // 2: one backslash, quote groups
        {"prog \\\\\\\"a", {"prog", "\\\"a"}},          // 3: one backslash and a literal quote
        {"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},      // no quote after: backslashes stay
        {"C:\\tools\\run.exe -x", {"C:/tools/run.exe", "-x"}},
        {"\"my tools\\run\" a\\b", {"my tools/run", "a\\b"}},
        {"prog \"unclosed text", {"prog", "unclosed text"}},
    };
    // The cases trace the backslash rule. 2n backslashes before a quote give n backslashes, and
    // the quote opens or closes a group; 2n+1 give n backslashes and a literal quote; backslashes
    // with no quote after them stay as written. Backslashes in the program name become '/', but in
    // later arguments they stay, and an unclosed quote runs to the end of the text.
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.command), c.args) << c.command;
    // A null command gives an empty list, the same as "".
    EXPECT_EQ(SplitCommandLine(nullptr), Args{});
}

TEST(ProcessTest, ChildrenGetOnlyTheStandardStreams)
{
    ScratchFolder scratch;
    std::string path = scratch.Path("open");
    std::ofstream(path) << "x";
    int fd = open(path.c_str(), O_RDONLY);  // inheritable on purpose
    ASSERT_GE(fd, 0);
    // Descriptor 50 is an inheritable copy of the open file. The child's sh tests /proc/self/fd
    // itself, so exit 0 means fd 50 did not reach it.
    ASSERT_EQ(dup2(fd, 50), 50);
    EXPECT_EQ(RunAndWait("/bin/sh -c \"[ -e /proc/self/fd/50 ] && exit 1; exit 0\""), 0);
    // Exit 7 shows that standard error is still passed on, so the check above is not passing only
    // because /proc is missing.
    EXPECT_EQ(RunAndWait("/bin/sh -c \"[ -e /proc/self/fd/2 ] && exit 7; exit 0\""), 7);
    close(50);
    close(fd);
}

TEST(ProcessTest, ReleasedChildrenAreReaped)
{
    int pid = StartProcess({"/bin/true"});
    ASSERT_GT(pid, 0);
    // Once released, the child's status is collected by ReapReleasedProcesses, and the loop calls
    // it until the /proc entry (the zombie) is gone, at most 5000 x 2 ms = 10 s.
    ReleaseProcess(pid);
    fs::path entry = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 5000 && fs::exists(entry); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ReapReleasedProcesses();
    }
    EXPECT_FALSE(fs::exists(entry));
    // A released child's code cannot be waited for afterwards.
    EXPECT_EQ(WaitProcess(pid), -1);
}

// A released child that is still running is reaped when it ends, with no further call, while
// the waits the runtime does itself still get their children's codes.
TEST(ProcessTest, ReleasedChildIsReapedWhenItEnds)
{
    int released = StartProcess({"/bin/sh", "-c", "sleep 0.2"});
    // The waited child runs 0.1 s longer than the released one, so it is still running when the
    // released one ends.
    int waited = StartProcess({"/bin/sh", "-c", "sleep 0.3; exit 7"});
    ASSERT_GT(released, 0);
    ASSERT_GT(waited, 0);
    ReleaseProcess(released);
    fs::path entry = "/proc/" + std::to_string(released);
    // This loop never calls ReapReleasedProcesses, at most 2500 x 2 ms = 5 s, so the entry can
    // only vanish by reaping that happens on its own.
    for (int i = 0; i < 2500 && fs::exists(entry); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(fs::exists(entry));  // no zombie left
    EXPECT_EQ(WaitProcess(waited), 7);
}

TEST(ProcessTest, ProgramExists)
{
    ScratchFolder scratch;
    std::string plain = scratch.Path("plain");
    std::ofstream(plain) << "x";
    EXPECT_TRUE(ProgramExists("sh"));
    EXPECT_TRUE(ProgramExists("/bin/sh"));
    EXPECT_FALSE(ProgramExists("no-such-program-ruckus"));
    // A plain file without execute permission does not count as a program, even when named by a
    // full path.
    EXPECT_FALSE(ProgramExists(plain.c_str()));
    EXPECT_FALSE(ProgramExists(""));
    EXPECT_FALSE(ProgramExists(nullptr));
}

// --- Documents ---

std::vector<std::string> gOpened;
// Records each path it receives in gOpened, which the test clears first because the vector is
// shared.
void RecordOpen(const char* path) { gOpened.push_back(path); }

TEST(DesktopOpenTest, PathIsTheOneArgument)
{
    EXPECT_EQ(DesktopOpenArguments("a b.txt"), (Args{"xdg-open", "a b.txt"}));
    // A path starting with '-' gets a "./" prefix so it cannot be read as an option. Other text,
    // even with spaces or ';', passes as one argument unchanged.
    EXPECT_EQ(DesktopOpenArguments("-x.pdf"), (Args{"xdg-open", "./-x.pdf"}));
    EXPECT_EQ(DesktopOpenArguments("http://example.org/;x"), (Args{"xdg-open", "http://example.org/;x"}));
}

TEST(DesktopOpenTest, TheSeamReceivesThePath)
{
    gOpened.clear();
    DocumentOpener old = SetDocumentOpener(RecordOpen);
    OpenWithDesktop("/data/readme.txt");
    // SetDocumentOpener returns the previous opener, and it is put back right after the call so
    // later tests use the real one again.
    SetDocumentOpener(old);
    EXPECT_EQ(gOpened, Args{"/data/readme.txt"});
}

// --- File dialogs ---

TEST(FileDialogTest, HeadlessAnswersNoFileAtOnce)
{
    SavedEnv saved("RUCKUS_HEADLESS");
    SetEnvVariable("RUCKUS_HEADLESS", "1");
    FileDialogRequest request;
    request.filters = {{"Text", "*.txt"}};
    EXPECT_EQ(RunFileDialog(request), std::nullopt);
    // With headless set, both the open request and, once open is false, the save request give
    // nullopt.
    request.open = false;
    EXPECT_EQ(RunFileDialog(request), std::nullopt);
}

std::optional<std::string> AnswerChosen(const FileDialogRequest&) { return "/data/a.txt"; }

TEST(FileDialogTest, TheSeamAnswersInstead)
{
    FileDialogBackend old = SetFileDialogBackend(AnswerChosen);
    EXPECT_EQ(RunFileDialog(FileDialogRequest{}), "/data/a.txt");
    // Putting the old backend back returns AnswerChosen, which shows the hook held it during the
    // call above.
    EXPECT_EQ(SetFileDialogBackend(old), AnswerChosen);
}

TEST(FileDialogTest, ZenityArguments)
{
    struct Case {
        bool open;
        std::vector<FileDialogFilter> filters;
        std::string folder;
        Args args;
    } cases[] = {
        {true, {}, "", {"zenity", "--file-selection"}},
        {false, {}, "/home/u", {"zenity", "--file-selection", "--save", "--filename=/home/u/"}},
        {true, {{"Text", "*.txt"}}, "/", {"zenity", "--file-selection", "--filename=/", "--file-filter=Text | *.txt"}},
        {true,
         {{"Images", "*.png;*.jpg; *.bmp"}, {"All", "*.*"}},
         "",
         {"zenity", "--file-selection", "--file-filter=Images | *.png *.jpg *.bmp", "--file-filter=All | *"}},
        {true, {{"Donn\xE9" "es", "*.dat"}}, "", {"zenity", "--file-selection", "--file-filter=Donn\xC3\xA9" "es | *.dat"}},
    };
    for (const Case& c : cases) {
        // Aggregate order is open, filters, folder, matching the Case fields.
        FileDialogRequest request{c.open, c.filters, c.folder};
        EXPECT_EQ(ZenityArguments(request), c.args) << c.args.back();
    }
}

}  // namespace

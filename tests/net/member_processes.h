// Members in processes of their own: this test program started again to run one test only,
// the member's side (which skips in any other run), told what to do by variables set for it
// alone, each with a report file in a folder of the set's own.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Variables to set for a child alone: names and values.
using ChildVariables = std::vector<std::pair<std::string, std::string>>;

// This test program started again with only the test named test, with vars set for it alone:
// its process id, or -1.
int StartTestChild(const std::string& test, const ChildVariables& vars);

// How long a test waits at most for a child to end once it should: past that it is killed,
// and the test fails rather than hangs.
inline constexpr int CHILD_END_WAIT_MS = 60000;

// Waits at most ms for the child pid to end: its exit code (as WaitProcess gives it); -1 when
// it was no child still to be waited for, or when it was still running after ms (it is then
// killed and reaped, and the test fails).
int WaitChild(int pid, int ms = CHILD_END_WAIT_MS);

// For a child the test stops (SIGSTOP), called first thing: it goes into a process group of
// its own, so that the stop is the test's alone. The system continues every stopped process of
// a group that becomes orphaned, as the run's group does when the shell that started it in the
// background exits; and should the test die while the child is stopped, the child's own group
// becomes orphaned in turn, so that the system wakes it to end rather than leaving it stopped.
void TakeOwnProcessGroup();

class MemberProcesses {
public:
    // Members that run test, each told its report file's path in the variable reportVariable.
    MemberProcesses(std::string test, std::string reportVariable);
    // Members not waited for (busy loops, or those a failed test left running) are killed;
    // the reports and their folder are removed.
    ~MemberProcesses();
    MemberProcesses(const MemberProcesses&) = delete;
    MemberProcesses& operator=(const MemberProcesses&) = delete;

    // Starts a member whose report file is named name, with vars set: its index.
    size_t Start(const std::string& name, const ChildVariables& vars);
    int Pid(size_t i) const { return pids_[i]; }
    // Waits at most ms for member i to end (WaitChild): its exit code (-1 when it did not
    // start, was waited for, or was killed after ms).
    int Wait(size_t i, int ms = CHILD_END_WAIT_MS);
    // The lines of member i's report (after Wait).
    std::vector<std::string> Report(size_t i) const;

private:
    std::string test_;
    std::string reportVariable_;
    std::string folder_;
    std::vector<int> pids_;
    std::vector<std::string> reports_;
};

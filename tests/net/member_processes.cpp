/*
 * Runs this test program again as child processes that each run one named test, with environment
 * variables set only around each start. MemberProcesses keeps pids_ and reports_ side by side,
 * indexed by what Start returns. Wait reaps a member and marks its pid -1. The destructor kills
 * and reaps any member still marked, then removes the report files and their folder.
 */
#include "member_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "platform/process.h"

int StartTestChild(const std::string& test, const ChildVariables& vars)
{
    for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
    const int pid = StartProcess({"/proc/self/exe", "--gtest_filter=" + test});
    // Removed again at once, so later children and this process do not see them.
    for (const auto& [name, value] : vars) unsetenv(name.c_str());
    return pid;
}

void TakeOwnProcessGroup()
{
    EXPECT_EQ(setpgid(0, 0), 0);
}

MemberProcesses::MemberProcesses(std::string test, std::string reportVariable)
    : test_(std::move(test)), reportVariable_(std::move(reportVariable))
{
    char folder[] = "/tmp/ruckus_net_members_XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure folder_ stays empty and the destructor
    // removes no folder.
    if (mkdtemp(folder)) folder_ = folder;
}

MemberProcesses::~MemberProcesses()
{
    for (int pid : pids_) {
        // -1 marks a member already reaped by Wait, or one that failed to start.
        if (pid > 0) {
            kill(pid, SIGKILL);
            WaitProcess(pid);
        }
    }
    for (const std::string& report : reports_) unlink(report.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

size_t MemberProcesses::Start(const std::string& name, const ChildVariables& vars)
{
    reports_.push_back(folder_ + "/" + name);
    ChildVariables all = vars;
    all.emplace_back(reportVariable_, reports_.back());
    pids_.push_back(StartTestChild(test_, all));
    EXPECT_GT(pids_.back(), 0);
    return pids_.size() - 1;
}

int WaitChild(int pid, int ms)
{
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Signal deaths are given as a shell does: SIGKILL (9) gives 137.
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        // A result of 0 means the child is still running; EINTR is retried.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "child " << pid << " still running after " << ms << " ms: killed";
            kill(pid, SIGKILL);
            WaitProcess(pid);
            return -1;
        }
        usleep(10000);
    }
}

int MemberProcesses::Wait(size_t i, int ms)
{
    const int code = WaitChild(pids_[i], ms);
    // Marked so the destructor does not signal a pid the system may have reused.
    pids_[i] = -1;
    return code;
}

std::vector<std::string> MemberProcesses::Report(size_t i) const
{
    std::ifstream in(reports_[i]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

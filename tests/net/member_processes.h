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
    // Waits for member i to end: its exit code (-1 when it did not start or was waited for).
    int Wait(size_t i);
    // The lines of member i's report (after Wait).
    std::vector<std::string> Report(size_t i) const;

private:
    std::string test_;
    std::string reportVariable_;
    std::string folder_;
    std::vector<int> pids_;
    std::vector<std::string> reports_;
};

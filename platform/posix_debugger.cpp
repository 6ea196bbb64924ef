// Debugger detection from TracerPid in /proc/self/status; debugger texts go to stderr.
#include "platform/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// While set, the process counts as debugged and debugger texts are stored in Capture instead of
// written to stderr.
bool gForcedAttached = false;

std::vector<std::string>& Capture()
{
    static std::vector<std::string> texts;
    return texts;
}

// A nonzero TracerPid value means a tracer is attached; an unreadable file or a missing line
// counts as not attached.
bool TracerAttached()
{
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

}  // namespace

bool IsDebuggerAttached() { return gForcedAttached || TracerAttached(); }

void WriteDebuggerText(const char* text)
{
    if (!text) text = "";
    if (gForcedAttached) {
        Capture().emplace_back(text);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Every switch, on or off, drops the texts captured so far.
void ForceDebuggerAttached(bool on)
{
    gForcedAttached = on;
    Capture().clear();
}

const std::vector<std::string>& CapturedDebuggerTexts() { return Capture(); }

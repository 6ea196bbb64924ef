// Process services on POSIX: /proc/self/exe, getcwd/chdir, getenv/setenv.
#include "platform/system.h"

#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <unistd.h>

std::string GetExecutableFolder()
{
    // readlink does not terminate its result, and a result that fills the whole buffer may have
    // been cut off, so that case gives "". An executable directly under "/" gives "/".
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
    path.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string GetCurrentFolder()
{
    std::string path(PATH_MAX, '\0');
    if (!getcwd(path.data(), path.size())) return "";
    // getcwd terminates the path, so the string is trimmed to that length.
    path.resize(std::strlen(path.c_str()));
    return path;
}

bool SetCurrentFolder(const char* path) { return path && chdir(path) == 0; }

std::string GetTempFolder()
{
    const char* folder = nullptr;
    // TEMP is tried before TMPDIR, and empty values are skipped. The result always ends in '/'.
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            folder = value;
            break;
        }
    }
    std::string result = folder ? folder : "/tmp";
    if (result.back() != '/') result += '/';
    return result;
}

std::optional<std::string> GetEnvVariable(const char* name)
{
    if (!name) return std::nullopt;
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool SetEnvVariable(const char* name, const char* value)
{
    // An empty name or one containing '=' is refused; a null value removes the variable.
    if (!name || !*name || std::strchr(name, '=')) return false;
    if (!value) return unsetenv(name) == 0;
    return setenv(name, value, 1) == 0;
}

// Process services: the executable's folder, the current directory, the temporary folder
// and the environment. Paths are '/'-separated; no POSIX type crosses this interface.
#pragma once
#include <optional>
#include <string>

// The folder that holds the running executable, without a final '/'; "" when unknown.
std::string GetExecutableFolder();
// The current directory; "" when it cannot be read.
std::string GetCurrentFolder();
// Changes the current directory; false when it does not exist or is not allowed.
bool SetCurrentFolder(const char* path);
// $TEMP, else $TMPDIR, else /tmp (an empty variable counts as unset); always ends in '/'.
std::string GetTempFolder();
// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> GetEnvVariable(const char* name);
// Sets (or with value null, removes) an environment variable; false on a bad name.
bool SetEnvVariable(const char* name, const char* value);

// Shared pieces of the test programs: byte-exact strings and files, scratch folders, saved
// environment variables and the returning exit double.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "core/basic_string.h"
#include "core/last_error.h"
#include "tests/support/test_seams.h"
#include "platform/system.h"

// The environment a program of this build started by a test needs to pass the sanitizer
// build's leak check as the test programs do: it holds none of their test support, so the
// support's library (path given) is preloaded, keeping the GL driver mapped until the check at
// exit, and the sanitizer is told that the library comes before it. Outside the sanitizer
// build both are harmless. Returns shell assignments to put before the command.
inline std::string LeakCheckEnvironment(const char* preload)
{
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited && *inherited ? std::string(inherited) + ":" : std::string();
    return "LD_PRELOAD='" + std::string(preload) + "' ASAN_OPTIONS='" + options + "verify_asan_link_order=0' ";
}

// A fresh, empty folder of the running test's own below the test framework's temporary
// folder: prefix, the test's name, then suffix.
inline std::filesystem::path FreshTestFolder(const std::string& prefix, const std::string& suffix = "")
{
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A string holding exactly these bytes (NULs included).
inline BasicString Bytes(const std::string& s)
{
    BasicString r;
    if (s.empty()) return r;
    r.Reserve(static_cast<uint32_t>(s.size()), false);
    std::memcpy(r.buf, s.data(), s.size());
    r.buf[s.size()] = '\0';
    r.len = static_cast<uint32_t>(s.size());
    return r;
}

// The len bytes of a string, NULs included.
inline std::string Str(const BasicString& s) { return std::string(s.buf, s.len); }

// The whole contents of a file; "" when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file with exactly these bytes.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh empty folder under the temporary folder, removed with its contents at the end of its
// scope; with makeCurrent it is the current directory meanwhile (the old one comes back).
class ScratchFolder {
public:
    explicit ScratchFolder(bool makeCurrent = false)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ruckus-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
        path_ = std::filesystem::canonical(pattern);
        if (makeCurrent) {
            oldDir_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!oldDir_.empty()) std::filesystem::current_path(oldDir_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A name inside the folder ("" gives the folder with a final '/').
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::filesystem::path oldDir_;
};

// Puts one environment variable back as it was (set or not) at the end of its scope.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name), value_(GetEnvVariable(name)) {}
    ~SavedEnv() { SetEnvVariable(name_, value_ ? value_->c_str() : nullptr); }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> value_;
};

// Points $TEMP (where the error log goes) at a fresh folder of its own while it lives.
class ScratchErrorLog {
public:
    ScratchErrorLog() { SetEnvVariable("TEMP", folder_.path().c_str()); }
    // The log's text so far; "" when there is none.
    std::string Text() const { return ReadFileBytes(folder_.path() / "ErrorLog.txt"); }
    void Remove() const
    {
        std::error_code ignored;
        std::filesystem::remove(folder_.path() / "ErrorLog.txt", ignored);
    }

private:
    SavedEnv savedTemp_{"TEMP"};
    ScratchFolder folder_;
};

// Fixture whose ExitProgram returns at once, as a nested exit does, and counts its calls.
class ReturningExitTest : public ::testing::Test {
protected:
    static inline int exitCalls = 0;
    static inline int exitCode = -1;  // gLastErrorCode at the last ExitProgram
    static void CountExit()
    {
        ++exitCalls;
        exitCode = gLastErrorCode;
    }

    void SetUp() override
    {
        gLastErrorCode = 0;
        gExitIsFailure = false;
        exitCalls = 0;
        exitCode = -1;
        previous_ = SwapExitProgram(CountExit);
    }
    void TearDown() override
    {
        SwapExitProgram(previous_);
        gExitIsFailure = false;
    }
    // The last operation failed with this code through one ExitProgram; then starts afresh.
    void ExpectFailed(int code)
    {
        EXPECT_EQ(gLastErrorCode, code);
        EXPECT_EQ(exitCalls, 1);
        EXPECT_TRUE(gExitIsFailure);
        gLastErrorCode = 0;
        exitCalls = 0;
        gExitIsFailure = false;
    }
    void ExpectNoFailure() { EXPECT_EQ(exitCalls, 0); }

private:
    ExitStep previous_ = nullptr;
};

// Shared pieces of the test programs: the returning exit double and byte-exact strings.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/basic_string.h"
#include "core/last_error.h"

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

// Fixture whose ExitProgram returns at once, as a nested exit does, and counts its calls.
class ReturningExitTest : public ::testing::Test {
protected:
    static inline int exitCalls = 0;
    static void CountExit() { ++exitCalls; }

    void SetUp() override
    {
        gLastErrorCode = 0;
        gExitIsFailure = false;
        exitCalls = 0;
        previous_ = SetExitHook(CountExit);
    }
    void TearDown() override
    {
        SetExitHook(previous_);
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
    ExitHook previous_ = nullptr;
};

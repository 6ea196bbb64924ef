// Shared set-up of the window tests: a folder of the test's own as temporary folder and
// current directory, the fake clock, and the window globals back at their start values.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "files/error_log.h"
#include "render2d/renderer.h"
#include "runtime/window_proc.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/testing/fakes.h"
#include "tests/support/test_support.h"

// Gives each window test a fresh folder of its own, used as TEMP and as the current directory,
// plus a fake clock and window globals reset to their start values. TearDown restores the saved
// TEMP and folder, the real clock and the SDL window system, then deletes the folder. Log reads
// the error log written there, and Count counts matches in it.
class WindowTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        // Kept as an optional so that an unset TEMP can be unset again in TearDown, by passing
        // nullptr.
        savedTemp_ = GetEnvVariable("TEMP");
        savedDir_ = GetCurrentFolder();
        // The process id in the name keeps the folders of concurrent test runs apart.
        dir_ = FreshTestFolder("ruckus_window_", "_" + std::to_string(getpid()));
        SetEnvVariable("TEMP", dir_.c_str());
        SetCurrentFolder(dir_.c_str());
        UseFakeClock();
        gWindowClassRegistered = 0;
        gSoftwareGlWarned = 0;
        gGlRendererFetched = 0;
        gGlRendererText.Clear();
        gGlExtensions = GlExtensionPointers{};
        SetHiddenGlExtensions(0);
        SetRequestAlphaBits(false);
        ClearWindowMessages();
        RestartErrorLog();
    }

    void TearDown() override
    {
        ClearWindowMessages();
        SetHiddenGlExtensions(0);
        SetRequestAlphaBits(false);
        UseSdlWindowSystem();
        UseRealClock();
        SetCurrentFolder(savedDir_.c_str());
        SetEnvVariable("TEMP", savedTemp_ ? savedTemp_->c_str() : nullptr);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Log() const
    {
        std::ifstream in(dir_ / "ErrorLog.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::filesystem::path dir_;

private:
    std::optional<std::string> savedTemp_;
    std::string savedDir_;
};

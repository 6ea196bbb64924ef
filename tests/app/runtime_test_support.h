// Shared set-up of the start-up and frame-loop tests: test mode (fake clock, scripted input),
// the fake window layer, a folder of the test's own as temporary and executable folder, and
// the runtime's globals back at their start values.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "files/error_log.h"
#include "app/frame_loop.h"
#include "tests/support/runtime_test_mode.h"
#include "render2d/renderer.h"
#include "app/startup.h"
#include "runtime/window_proc.h"
#include "core/last_error.h"
#include "input_audio/input.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/testing/fakes.h"
#include "tests/support/test_support.h"

// SetUp saves TEMP and the current folder, then points TEMP and the executable folder at a fresh
// folder and turns test mode on. TearDown undoes these steps in reverse: it shuts a started
// runtime down, goes back to the SDL window system, turns test mode off and restores the folder
// and TEMP.
class RuntimeTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        savedTemp_ = GetEnvVariable("TEMP");
        savedDir_ = GetCurrentFolder();
        dir_ = FreshTestFolder("ruckus_runtime_");
        SetEnvVariable("TEMP", dir_.c_str());
        SetExecutableFolderOverride(dir_.c_str());
        SetTestMode(true);
        // These casts rely on test mode, switched on just before, making the active clock and
        // input system the fakes.
        clock_ = static_cast<FakeClock*>(&ActiveClock());
        input_ = static_cast<FakeInputSystem*>(&ActiveInputSystem());
        window_ = &UseFakeWindowSystem();
        // Globals that start-up or an earlier test may have changed are put back, so that the
        // tests do not depend on their order.
        gWindowClassRegistered = 0;
        gGlExtensions = GlExtensionPointers{};
        ClearWindowMessages();
        ClearTestEvents();
        ResetWin32MessageHook();
        SetCallbackTable(nullptr);
        RegisterProgramProcedures({});
        gShutdownDone = 0;
        gExitInProgress = 0;
        gExitIsFailure = false;
        gAppPaused = 0;
        gAutoPause = 1;
        gEscapeEndsProgram = 1;
        gDebugMode = 0;
        gActivateRequest = 0;
        gScreenWidth = 640;
        gScreenHeight = 480;
        gFullscreen = 0;
        gHideMousePointer = 0;
        gFrameRate = 60;
        gMultisample = 0;
    }

    void TearDown() override
    {
        // Only when the test left the runtime started.
        if (gOpenGLRainbows) ShutdownRuntime();
        SwapExitProgram(nullptr);
        ClearWindowMessages();
        ClearTestEvents();
        SetCallbackTable(nullptr);
        ResetWin32MessageHook();
        RegisterProgramProcedures({});
        UseSdlWindowSystem();
        SetTestMode(false);
        SetExecutableFolderOverride(nullptr);
        SetCurrentFolder(savedDir_.c_str());
        // Null is passed when TEMP was not set before the test.
        SetEnvVariable("TEMP", savedTemp_ ? savedTemp_->c_str() : nullptr);
    }

    std::string ReadFile(const std::filesystem::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Log() const { return ReadFile(dir_ / "ErrorLog.txt"); }
    std::string StdoutPath() const { return (dir_ / "stdout.txt").string(); }
    std::string Stdout() const { return ReadFile(dir_ / "stdout.txt"); }
    // In a forked child: standard output goes to the test's file.
    void RedirectStdout() const
    {
        // If the file cannot be opened the child aborts, instead of writing its output where the
        // parent will not look.
        if (!std::freopen(StdoutPath().c_str(), "w", stdout)) std::abort();
    }

    std::filesystem::path dir_;
    FakeClock* clock_ = nullptr;
    FakeInputSystem* input_ = nullptr;
    FakeWindowSystem* window_ = nullptr;

private:
    // Empty when TEMP was not set when the test began.
    std::optional<std::string> savedTemp_;
    std::string savedDir_;
};

// Shared set-up of the input tests: the scripted input device and fake window, a renderer
// record for the screen size, a temporary folder for the error log, and a fresh gInput.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "files/error_log.h"
#include "render2d/renderer.h"
#include "runtime/window_proc.h"
#include "input_audio/input.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/testing/fakes.h"
#include "tests/support/test_support.h"

inline constexpr WindowId TEST_WINDOW = 1;

class InputTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        savedTemp_ = GetEnvVariable("TEMP");
        dir_ = FreshTestFolder("ruckus_input_");
        SetEnvVariable("TEMP", dir_.c_str());
        RestartErrorLog();
        UseFakeWindowSystem();
        ClearWindowMessages();
        fake_ = &UseFakeInputSystem();
        gOpenGLRainbows = new OpenGLRainbows();
        gOpenGLRainbows->screenWidth = 640;
        gOpenGLRainbows->screenHeight = 480;
    }

    void TearDown() override
    {
        DeleteInput();
        delete gOpenGLRainbows;
        gOpenGLRainbows = nullptr;
        ClearWindowMessages();
        UseSdlInputSystem();
        UseSdlWindowSystem();
        SetEnvVariable("TEMP", savedTemp_ ? savedTemp_->c_str() : nullptr);
    }

    // A new input object as start-up makes it.
    InputDevices& MakeInput(bool hidePointer = false)
    {
        DeleteInput();
        gInput = new InputDevices();
        initResult_ = gInput->Init(TEST_WINDOW, 0, hidePointer);
        return *gInput;
    }

    void DeleteInput()
    {
        delete gInput;
        gInput = nullptr;
    }

    // What ShowScreen does for input each frame, without drawing: poll, mouse due, pump.
    static void Frame()
    {
        RefreshInput();
        gOpenGLRainbows->PumpMessages(nullptr);
    }

    std::string Log() const
    {
        std::ifstream in(dir_ / "ErrorLog.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    FakeInputSystem* fake_ = nullptr;
    int initResult_ = 0;
    std::filesystem::path dir_;

private:
    std::optional<std::string> savedTemp_;
};

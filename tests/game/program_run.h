// Tests that run the game as a whole program (WinMain) inside a death-test child. The child is a
// fresh start of this test program, as the game's own process would be: no globals, lists or
// runtime state left by earlier tests in the parent, and no threads of the parent missing.
#pragma once
#include <gtest/gtest.h>

#include "tests/app/runtime_test_support.h"

class ProgramRunTest : public RuntimeTestBase {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        RuntimeTestBase::SetUp();
    }
};

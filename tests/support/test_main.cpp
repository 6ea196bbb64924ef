// Entry of every test program: headless video and audio unless the caller chose otherwise, and
// a scratch folder of this run's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's guess at the size of a dynamically loaded library's thread-local block
// (Mesa's, here) can read an allocator header as a range and fault now and then at exit. With
// today's C library it never learns a size to scan anyway, so it is left out.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Tests name their folders under testing::TempDir() after themselves; a folder per run keeps
    // two runs of one program (two developers, or a run beside CTest) out of each other's files.
    // A death-test child started afresh inherits the variable and so shares its parent's folder.
    std::string scratch;
    if (!getenv("TEST_TMPDIR")) {
        char pattern[] = "/tmp/ruckus_tests_XXXXXX";
        if (mkdtemp(pattern)) {
            scratch = pattern;
            setenv("TEST_TMPDIR", pattern, 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (!scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return result;
}

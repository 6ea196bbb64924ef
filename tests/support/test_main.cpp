// Entry of every test program: headless video and audio unless the caller chose otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

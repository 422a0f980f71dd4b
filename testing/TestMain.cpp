// The main of every test program: the same conditions from ctest and from a plain shell.

#include <gtest/gtest.h>

#include <cstdlib>

#define VARNHOLD_SUPPRESSIONS(file) "suppressions=" VARNHOLD_TEST_SOURCE_DIR "/testing/sanitizers/" file
#define VARNHOLD_ASAN_OPTIONS "detect_stack_use_after_return=1:strict_string_checks=1"
#define VARNHOLD_LSAN_OPTIONS VARNHOLD_SUPPRESSIONS("lsan.supp")
#define VARNHOLD_UBSAN_OPTIONS "print_stacktrace=1"
#define VARNHOLD_TSAN_OPTIONS VARNHOLD_SUPPRESSIONS("tsan.supp") ":second_deadlock_stack=1"

// Sanitizer builds read these before main. The same options go into the environment below,
// so that the programs a test starts (the viewer, the speech command) run under them too.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return VARNHOLD_ASAN_OPTIONS;
}
extern "C" const char *__lsan_default_options()
{
    return VARNHOLD_LSAN_OPTIONS;
}
extern "C" const char *__ubsan_default_options()
{
    return VARNHOLD_UBSAN_OPTIONS;
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_options()
{
    return VARNHOLD_TSAN_OPTIONS;
}
#endif

namespace {

void setDefault(const char *name, const char *value)
{
    setenv(name, value, /*overwrite=*/0);
}

} // namespace

int main(int argc, char **argv)
{
    // No display is needed; a developer who wants to watch a window sets another platform.
    setDefault("QT_QPA_PLATFORM", "offscreen");
    // Texts, sorting and number formats must not depend on the machine's or the user's language;
    // a test that needs a language sets it itself.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
#if defined(__SANITIZE_ADDRESS__)
    setDefault("ASAN_OPTIONS", VARNHOLD_ASAN_OPTIONS);
    setDefault("LSAN_OPTIONS", VARNHOLD_LSAN_OPTIONS);
    setDefault("UBSAN_OPTIONS", VARNHOLD_UBSAN_OPTIONS);
#endif
#if defined(__SANITIZE_THREAD__)
    setDefault("TSAN_OPTIONS", VARNHOLD_TSAN_OPTIONS);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

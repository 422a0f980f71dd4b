#pragma once
// The threads the design names, and a debug-build check that code runs on the one it
// relies on.
//
//   VARNHOLD_ASSERT_THREAD(ThreadRole::Main);     // menu actions, panes, windows
//   VARNHOLD_ASSERT_THREAD(ThreadRole::Comment);  // modifyComment, processComment, ...
//
// The main thread is the Qt application's thread (any thread while no application object
// exists, as in plain unit tests). The comment thread is whichever thread the host marked
// with markCurrentThread(ThreadRole::Comment). In builds with NDEBUG the check compiles to
// nothing, unless VARNHOLD_THREAD_CHECKS is defined (this tree's builds with the tests).

namespace varnhold {

enum class ThreadRole { Main, Comment };

// Marks the calling thread as the host's comment thread (for the rest of its life).
void markCurrentThread(ThreadRole role);
bool isCurrentThread(ThreadRole role);
// Prints what was expected and where, then aborts.
[[noreturn]] void threadRoleViolation(ThreadRole role, const char *function, const char *file, int line);

} // namespace varnhold

#if defined(NDEBUG) && !defined(VARNHOLD_THREAD_CHECKS)
#define VARNHOLD_ASSERT_THREAD(role) ((void)0)
#else
#define VARNHOLD_ASSERT_THREAD(role)                                                                                   \
    (::varnhold::isCurrentThread(role) ? (void)0 : ::varnhold::threadRoleViolation(role, __func__, __FILE__, __LINE__))
#endif

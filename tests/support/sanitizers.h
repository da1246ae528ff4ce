// Which sanitizer a test program is built with, for the tests that one of
// them cannot follow.
#pragma once

namespace vexload::testing {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLOAD_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VEXLOAD_TEST_UNDER_TSAN 1
#endif

#ifdef VEXLOAD_TEST_UNDER_TSAN
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// Why a test of a child process after fork() skips under ThreadSanitizer.
inline constexpr char kNoForkUnderThreadSanitizer[] =
    "ThreadSanitizer does not follow a child process that starts threads after fork()";

}  // namespace vexload::testing

// QV_UNDER_SANITIZER: defined when the test runs with a sanitizer's runtime,
// which needs more address space and threads than a limit a test sets. GCC
// and clang say so in different ways.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_UNDER_SANITIZER 1
#endif
#endif

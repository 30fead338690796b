#pragma once

// Whether this build, and so the service it built, runs under a sanitizer
// whose allocator keeps freed memory back. GCC names the sanitizers with
// macros, Clang through __has_feature.

#if defined(__has_feature)
#define TRIVOND_HAS_FEATURE(x) __has_feature(x)
#else
#define TRIVOND_HAS_FEATURE(x) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || TRIVOND_HAS_FEATURE(address_sanitizer)
inline constexpr bool under_address_sanitizer = true;
#else
inline constexpr bool under_address_sanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__) || TRIVOND_HAS_FEATURE(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

#undef TRIVOND_HAS_FEATURE

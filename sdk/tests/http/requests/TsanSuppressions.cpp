// Reports ThreadSanitizer cannot judge. Only a ThreadSanitizer runtime calls
// this; other builds carry an unused function.

extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    // Boost.Regex hands its match buffers between threads through a cache of
    // atomics inside the uninstrumented shared library.
    return "race:perl_matcher\n";
}

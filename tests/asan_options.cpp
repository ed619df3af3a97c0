// Runtime options of the AddressSanitizer build of every test program (they apply before the
// environment's ASAN_OPTIONS, which can add to them).
//
// intercept_tls_get_addr=0: with interception on, GCC 12's runtime records where each thread's
// dynamic TLS blocks lie (the blocks of libraries loaded later, such as the GL driver), and
// guesses a block's extent from the 16 bytes before it whenever the block starts 16 bytes past a
// page boundary. With glibc >= 2.25 those blocks are ordinary heap chunks, and the 16 bytes are
// the allocator's chunk header, so about one block in a hundred gets a nonsense range, and the
// leak check at exit dies scanning it ("Tracer caught signal 11"). Whether it strikes depends on
// how many small allocations came before the block, which is why it followed the tests that run
// the engine and changed from one build to the next. Without interception nothing is lost: the
// blocks stay reachable for the leak check through each thread's DTV, which its static TLS points
// to and which the check scans like any other heap chunk.
//
// fast_unwind_on_malloc=0 (only where a test program asks for it): allocation stacks through
// system libraries built without frame pointers, so that leak suppressions can name them.
extern "C" const char* __asan_default_options() {
#ifdef CORVANE_ASAN_SLOW_UNWIND
    return "intercept_tls_get_addr=0:fast_unwind_on_malloc=0";
#else
    return "intercept_tls_get_addr=0";
#endif
}

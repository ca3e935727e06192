/* What a C runtime would give the Windows call frame, which is linked
 * without one: the thread-local storage directory, and _fltused.
 *
 * Every image with __declspec(thread) data needs the directory: the loader
 * gives each thread a copy of the .tls section, the compiler finds it
 * through _tls_index, and the linker points the image's TLS directory at
 * _tls_used.
 */
#include <stdint.h>

typedef struct TlsDirectory {
    uint64_t startOfData;
    uint64_t endOfData;
    uint64_t addressOfIndex;
    uint64_t addressOfCallbacks;
    uint32_t sizeOfZeroFill;
    uint32_t characteristics;
} TlsDirectory;

uint32_t _tls_index = 0;

/* .tls sorts before .tls$ (the compiler's thread-local data), .tls$ZZZ after. */
__attribute__((section(".tls"))) char _tls_start = 0;
__attribute__((section(".tls$ZZZ"))) char _tls_end = 0;

/* No callbacks: the frame needs nothing run when a thread starts or ends. */
static void* const kNoCallbacks[1] = {0};

const TlsDirectory _tls_used = {
    (uint64_t)(uintptr_t)&_tls_start, (uint64_t)(uintptr_t)&_tls_end, (uint64_t)(uintptr_t)&_tls_index,
    (uint64_t)(uintptr_t)kNoCallbacks, 0, 0,
};

#if defined(__x86_64__)
/* The compiler references it from any x64 code that uses floating point. */
int _fltused = 0;
#endif

// The few runtime functions a compiler may call on its own (large aggregate
// copies and fills). The library links no C runtime, so it defines them
// here; they are not exported.
#include <stddef.h>

extern "C" {

void* memset(void* dest, int value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    while (n--) *d++ = static_cast<unsigned char>(value);
    return dest;
}

void* memcpy(void* dest, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    while (n--) *d++ = *s++;
    return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        d += n;
        s += n;
        while (n--) *--d = *--s;
    }
    return dest;
}

#if defined(_M_X64) || defined(_M_IX86)
// Marks float use for the Microsoft toolchain; nothing reads it.
int _fltused = 0;
#endif
}

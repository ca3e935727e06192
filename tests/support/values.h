// The boundary's records as values: comparison, printing, words and bit
// patterns, and the digest that folds many results. Free of any test
// framework, so that hosts outside the test suite (the Windows loader) share
// them.
#pragma once

#include <layerblend/layerblend.h>

#include <cstdint>
#include <cstring>
#include <ostream>

inline bool operator==(const Pixel32& a, const Pixel32& b) { return std::memcmp(&a, &b, 4) == 0; }
inline bool operator!=(const Pixel32& a, const Pixel32& b) { return !(a == b); }
inline std::ostream& operator<<(std::ostream& os, const Pixel32& p) {
    return os << '(' << int(p.r) << ',' << int(p.g) << ',' << int(p.b) << ',' << int(p.a) << ')';
}
inline Pixel32 Px(int r, int g, int b, int a) { return Pixel32{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)}; }
inline uint32_t Word(const Pixel32& p) {
    uint32_t w;
    std::memcpy(&w, &p, 4);
    return w;
}
inline Pixel32 FromWord(uint32_t w) {
    Pixel32 p;
    std::memcpy(&p, &w, 4);
    return p;
}
// A float's bit pattern and back, for exact comparisons and digests.
inline uint32_t FloatBits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

inline bool operator==(const IntRect& a, const IntRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline std::ostream& operator<<(std::ostream& os, const IntRect& r) {
    return os << '(' << r.x << ',' << r.y << ',' << r.width << ',' << r.height << ')';
}

// A 64-bit FNV-1a fold for digests of many results.
struct Digest {
    uint64_t value = 0xcbf29ce484222325ull;
    void Add(uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            value ^= (word >> (8 * i)) & 0xFFu;
            value *= 0x100000001b3ull;
        }
    }
};

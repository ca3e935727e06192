// Sprite-like random pixels for the vector-path tests: many fully
// transparent and fully opaque ones, bytes biased towards 0 and 255, some
// empty pixels.
#pragma once

#include <cstdint>
#include <random>

inline uint32_t SpritePixel(std::mt19937& rng) {
    auto byte = [&]() -> uint32_t {
        const uint32_t r = rng() % 8;
        return r == 0 ? 0u : r == 1 ? 255u : rng() & 255u;
    };
    const uint32_t kind = rng() % 10;
    if (kind == 0) return 0;
    const uint32_t alpha = kind < 4 ? 0u : kind < 8 ? 255u : byte();
    return byte() | byte() << 8 | byte() << 16 | alpha << 24;
}

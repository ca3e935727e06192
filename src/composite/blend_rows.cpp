/*
 * Picks the row kernel for a blend mode by finding a level, taking that level's table and indexing
 * it by mode. The level comes from a test override if one is set, otherwise from a processor probe
 * whose result is cached. Both are process-wide atomics, so a change of override takes effect at
 * the next lookup.
 */
#include "composite/blend_rows.h"

#include "core/cpu_features.h"

namespace layerblend::BlendRows {

// Defined by the kernel files, one per compiled level.
const Table* TableBase();
#if defined(__x86_64__) || defined(_M_X64)
const Table* TableSse41();
const Table* TableAvx2();
const Table* TableAvx512();
#endif

const Table* TableFor(Level level) {
    switch (level) {
        case kBase: return TableBase();
#if defined(__x86_64__) || defined(_M_X64)
        case kSse41: return TableSse41();
        case kAvx2: return TableAvx2();
        case kAvx512: return TableAvx512();
#endif
        default: return nullptr;
    }
}

bool Supported(Level level) {
    switch (level) {
        case kBase: return true;
        // The table is tested first, so a level compiled out is refused whatever the processor
        // offers.
        case kSse41: return TableFor(kSse41) != nullptr && CpuFeatures::HasSse41();
        case kAvx2: return TableFor(kAvx2) != nullptr && CpuFeatures::HasAvx2();
        case kAvx512: return TableFor(kAvx512) != nullptr && CpuFeatures::HasAvx512();
        default: return false;
    }
}

const char* Name(Level level) {
    switch (level) {
        case kBase: return "base";
        case kSse41: return "sse41";
        case kAvx2: return "avx2";
        case kAvx512: return "avx512";
        default: return "none";
    }
}

namespace {

// 0 until the first choice; then the level plus one. Relaxed atomics: every
// thread that races to fill it computes the same value.
int32_t chosenPlusOne = 0;
// 0 means no override; kNoKernels is stored as 5.
int32_t overridePlusOne = 0;

}  // namespace

Level Chosen() {
    const int32_t forced = __atomic_load_n(&overridePlusOne, __ATOMIC_RELAXED);
    // kNoKernels is no level, so it falls through to the processor's choice; For() handles it
    // before asking.
    if (forced != 0 && forced != kNoKernels + 1) return Level(forced - 1);
    int32_t cached = __atomic_load_n(&chosenPlusOne, __ATOMIC_RELAXED);
    if (cached == 0) {
        Level best = kBase;
        // Ascending order makes the last supported level win.
        for (int32_t l = kBase + 1; l < kLevelCount; ++l)
            if (Supported(Level(l))) best = Level(l);
        cached = int32_t(best) + 1;
        __atomic_store_n(&chosenPlusOne, cached, __ATOMIC_RELAXED);
    }
    return Level(cached - 1);
}

void OverrideForTesting(int32_t level) {
    // The plus one keeps kBase (0) distinct from no override.
    __atomic_store_n(&overridePlusOne, level < 0 ? 0 : level + 1, __ATOMIC_RELAXED);
}

RowFn For(int32_t mode) {
    if (__atomic_load_n(&overridePlusOne, __ATOMIC_RELAXED) == kNoKernels + 1) return nullptr;
    const uint32_t slot = uint32_t(mode) - 1u;  // 0 and every negative value land above 17
    // Mode 18 gives slot 17 and rows[18]; mode 19 gives slot 18 and falls to rows[0].
    return TableFor(Chosen())->rows[slot > 17u ? 0u : slot + 1u];
}

}  // namespace layerblend::BlendRows

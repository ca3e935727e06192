// Shared by the fuzz targets: the library loaded once through the stand-in
// host, a fresh host for every input, the accounting check after it, and the
// texts a failure may carry.
//
// A target aborts (and libFuzzer keeps the input as a crash) when the
// library crashes or trips a sanitizer, when a call fails with anything but
// the failure the input must give, or when it leaves a host block or handle
// behind.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "loader.h"

namespace fuzz {

// The library's entry points, initialised with the stand-in host.
const LayerblendApi& Api();

// Prints the finding and aborts.
[[noreturn]] void Fail(const std::string& what);

// A fresh host: no blocks, handles, injected failures or log. Logging stays
// off unless a target checks the calls made.
void BeginInput(bool logging = false);

// Nothing the library took from the host is still live.
void ExpectNothingLive(const std::string& after);

// The outcome of one call: the failure raised, or none.
struct Outcome {
    bool failed = false;
    std::string type, message;

    static Outcome Success() { return {}; }
    static Outcome Failure(std::string type, std::string message) { return {true, std::move(type), std::move(message)}; }
    std::string Describe() const;
    bool operator==(const Outcome& o) const {
        return failed == o.failed && type == o.type && message == o.message;
    }
};

// Runs f, turning a raised failure into an Outcome.
template <class F>
Outcome Capture(F&& f) {
    try {
        f();
    } catch (const hostsim::HostError& e) {
        return Outcome::Failure(e.type, e.message);
    }
    return Outcome::Success();
}

// Fails unless the outcome is the one the input must give.
void ExpectOutcome(const Outcome& seen, const Outcome& want, const std::string& call);

// The library's failures, as the host receives them.
Outcome IndexFailure(const NativeArray& view, int32_t i);
Outcome NegativeLength();
Outcome JobsTempOnly();
Outcome NullArgument(const char* name);  // "destination", "source", "layerPixels"
// The stand-in host's own refusals (ForbidRead, ForbidWrite).
Outcome HostRefusesRead();
Outcome HostRefusesWrite();

// A view's permissions as a fuzzed host sets them.
enum class Access : uint8_t { Plain, ReadThroughHost, WriteThroughHost, ReadRefused, WriteRefused };
Access PickAccess(FuzzedDataProvider& in);
void Apply(Access a, const AtomicSafetyHandle& h);

// A view over buffer with length elements, narrowed by the fuzzer to some
// minIndex..maxIndex inside 0..length - 1 (or left whole).
NativeArray PickView(FuzzedDataProvider& in, void* buffer, int32_t length);

// A 32-bit value biased towards the edges (0, +-1, the extremes, small
// values), else arbitrary.
int32_t PickInt(FuzzedDataProvider& in, int32_t smallLimit);

// A block of exactly count pixels that the library can use but never step
// out of: heap memory under AddressSanitizer when small; else a mapping that
// ends at an inaccessible page, readable zero pages or, for a block the
// library must not touch at all, inaccessible throughout. Null when it
// cannot be had.
class LayerBuffer {
public:
    static constexpr uint64_t kHeapPixels = uint64_t(1) << 16;
    enum class Large { Readable, Untouchable };

    LayerBuffer() = default;
    explicit LayerBuffer(uint64_t count, Large large = Large::Readable);
    ~LayerBuffer();
    LayerBuffer(LayerBuffer&& o) noexcept;
    LayerBuffer& operator=(LayerBuffer&& o) noexcept;
    LayerBuffer(const LayerBuffer&) = delete;
    LayerBuffer& operator=(const LayerBuffer&) = delete;

    Pixel32* data() const { return pixels_; }
    bool small() const { return !mapping_; }

private:
    Pixel32* pixels_ = nullptr;
    void* mapping_ = nullptr;
    uint64_t mappingBytes_ = 0;
};

// A 32-bit wrapping sum, product and difference, as the library computes
// coordinates.
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// The rectangle union of the library's definition, written independently:
// four edge steps in order, each on the target as the earlier steps left it.
void ModelUnion(IntRect& target, const IntRect& other);

std::string Show(const IntRect& r);

}  // namespace fuzz

/*
 * Gives fuzz targets a clean host for an input, expected failures to compare with, and generators
 * for views, integers and pixel blocks. BeginInput comes before the library calls; ExpectOutcome
 * and ExpectNothingLive judge them and end in Fail, which aborts, on a mismatch. The Pick
 * functions draw from the caller's FuzzedDataProvider, so the order and number of draws decide how
 * an input is read. The counts behind the final check are kept by hostsim, not here.
 */
#include "support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fuzz {

const LayerblendApi& Api() {
    static const LayerblendApi& api = [] () -> const LayerblendApi& {
        const hostsim::Library& lib = hostsim::Load();
        lib.Initialize();
        return lib.api;
    }();
    return api;
}

}  // namespace fuzz

// Loads the library before fuzzing starts, so that libFuzzer counts its
// coverage from the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Api();
    return 0;
}

namespace fuzz {

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n== fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void BeginInput(bool logging) {
    Api();
    hostsim::Reset();  // also frees whatever a host-raised failure left behind
    // Reset turns logging back on, so the caller's choice has to be set after it.
    hostsim::SetLogging(logging);
}

void ExpectNothingLive(const std::string& after) {
    // LiveHandles counts only handles made through Create. Those that MakeView takes for a
    // target's own views don't show up, so they need no release before this check.
    const int64_t blocks = hostsim::LiveBlocks(), handles = hostsim::LiveHandles();
    if (blocks != 0 || handles != 0)
        Fail(after + ": " + std::to_string(blocks) + " host blocks and " + std::to_string(handles) +
             " safety handles still live");
}

std::string Outcome::Describe() const {
    if (!failed) return "success";
    std::string m = message;
    for (char& c : m)
        if (c == '\n') c = '|';
    return "failure " + type + " \"" + m + "\"";
}

void ExpectOutcome(const Outcome& seen, const Outcome& want, const std::string& call) {
    if (!(seen == want)) Fail(call + ": got " + seen.Describe() + ", want " + want.Describe());
}

Outcome IndexFailure(const NativeArray& view, int32_t i) {
    // A whole view has the range 0..length - 1; anything else counts as narrowed. With length 10
    // and range 2..5, index 7 gives the restricted-range text, as does -1, while 12 is past the
    // length and gives the plain one.
    const bool narrowed = view.minIndex != 0 || view.maxIndex != Sub32(view.length, 1);
    if (i < view.length && narrowed)
        return Outcome::Failure(
            "System.IndexOutOfRangeException",
            "Index " + std::to_string(i) + " is out of restricted IJobParallelFor range [" +
                std::to_string(view.minIndex) + "..." + std::to_string(view.maxIndex) +
                "] in ReadWriteBuffer.\n"
                "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use "
                "double buffering strategies to avoid race conditions due to reading & writing in parallel to the "
                "same elements from a job.");
    return Outcome::Failure("System.IndexOutOfRangeException", "Index " + std::to_string(i) +
                                                                   " is out of range of '" +
                                                                   std::to_string(view.length) + "' Length.");
}

Outcome NegativeLength() { return Outcome::Failure("System.ArgumentOutOfRangeException", "lengthLength must be >= 0"); }
Outcome JobsTempOnly() { return Outcome::Failure("System.InvalidOperationException", "Jobs can only create Temp memory"); }
Outcome NullArgument(const char* name) { return Outcome::Failure("System.ArgumentNullException", name); }

// The texts of hostsim's checks (host.cpp).
Outcome HostRefusesRead() {
    // Has to match the text thrown by SvcCheckRead character for character, since outcomes compare
    // whole strings.
    return Outcome::Failure("System.InvalidOperationException",
                            "The container has been declared as [WriteOnly], but you are reading from it.");
}
Outcome HostRefusesWrite() {
    return Outcome::Failure("System.InvalidOperationException",
                            "The container has been declared as [ReadOnly], but you are writing to it.");
}

Access PickAccess(FuzzedDataProvider& in) {
    // Mostly plain views, so that the other choices of an input still run.
    const uint8_t v = in.ConsumeIntegral<uint8_t>();
    if (v < 160) return Access::Plain;
    // Here v is 160..255, so v % 4 picks evenly among the four other values: 160 gives 1,
    // ReadThroughHost, and 163 gives 4, WriteRefused.
    return Access(1 + v % 4);
}

void Apply(Access a, const AtomicSafetyHandle& h) {
    switch (a) {
        case Access::Plain: break;
        case Access::ReadThroughHost: hostsim::PassReadThroughHost(h); break;
        case Access::WriteThroughHost: hostsim::PassWriteThroughHost(h); break;
        case Access::ReadRefused: hostsim::ForbidRead(h); break;
        case Access::WriteRefused: hostsim::ForbidWrite(h); break;
    }
}

NativeArray PickView(FuzzedDataProvider& in, void* buffer, int32_t length) {
    if (length <= 0 || in.ConsumeIntegral<uint8_t>() < 200) return hostsim::MakeView(buffer, length);
    // A job's range: any part of the array, possibly empty (min above max).
    const int32_t lo = in.ConsumeIntegralInRange<int32_t>(0, length);
    // Since lo is at most length, lo - 1 never exceeds length - 1 and the provider gets a valid
    // range. With length 4 and lo 4, hi can only be 3, an empty range.
    const int32_t hi = in.ConsumeIntegralInRange<int32_t>(lo - 1, length - 1);
    return hostsim::MakeView(buffer, length, lo, hi);
}

int32_t PickInt(FuzzedDataProvider& in, int32_t smallLimit) {
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    if (kind < 200) return in.ConsumeIntegralInRange<int32_t>(-smallLimit, smallLimit);
    static const int32_t kEdges[] = {0, 1, -1, 2, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                                     1 << 16, -(1 << 16), 46341, -46341, 1 << 30, -(1 << 30)};
    // The modulo keeps the pick inside the table: kind 200 with 14 entries gives index 4,
    // INT32_MAX. 46341 is the smallest positive integer whose square overflows a signed 32-bit
    // value.
    if (kind < 240) return kEdges[kind % (sizeof kEdges / sizeof kEdges[0])];
    return in.ConsumeIntegral<int32_t>();
}

namespace {
// Larger blocks are lazily mapped zero pages: reading them costs no memory.
constexpr uint64_t kMappedPixels = uint64_t(1) << 34;
}  // namespace

LayerBuffer::LayerBuffer(uint64_t count, Large large) {
    if (count <= kHeapPixels) {
        pixels_ = new Pixel32[count ? count : 1];
        return;
    }
    if (count > kMappedPixels) return;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t bytes = count * 4;
    // Rounded up to whole pages. With 4096-byte pages, 65537 pixels take 262148 bytes, so span is
    // 65 pages or 266240 bytes, and the pixels start 4092 bytes into it.
    const uint64_t span = (bytes + page - 1) / page * page;
    mappingBytes_ = span + 2 * page;  // an inaccessible page on either side
    void* m = mmap(nullptr, mappingBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return;
    char* base = static_cast<char*>(m);
    // Opens the inner span for reading only, so a write into it still faults; the outer pages keep
    // PROT_NONE.
    if (large == Large::Readable && mprotect(base + page, span, PROT_READ) != 0) {
        munmap(m, mappingBytes_);
        return;
    }
    mapping_ = m;
    // The last pixel ends where the guard page starts.
    pixels_ = reinterpret_cast<Pixel32*>(base + page + span - bytes);
}

// mapping_ decides how to free, because pixels_ points inside the mapping and must not reach
// delete[]. When no memory was had, both are null and nothing happens.
LayerBuffer::~LayerBuffer() {
    if (mapping_)
        munmap(mapping_, mappingBytes_);
    else
        delete[] pixels_;
}

LayerBuffer::LayerBuffer(LayerBuffer&& o) noexcept
    : pixels_(std::exchange(o.pixels_, nullptr)),
      mapping_(std::exchange(o.mapping_, nullptr)),
      mappingBytes_(std::exchange(o.mappingBytes_, 0)) {}

LayerBuffer& LayerBuffer::operator=(LayerBuffer&& o) noexcept {
    std::swap(pixels_, o.pixels_);
    std::swap(mapping_, o.mapping_);
    std::swap(mappingBytes_, o.mappingBytes_);
    return *this;
}

namespace {
int32_t MinOf(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }
}  // namespace

void ModelUnion(IntRect& t, const IntRect& o) {
    // A negative size extends backwards: x 10 with width -4 spans 6..10, so the lower edge is the
    // smaller of x and x + width.
    auto minX = [](const IntRect& r) { return MinOf(r.x, Add32(r.x, r.width)); };
    auto maxX = [](const IntRect& r) { return MaxOf(r.x, Add32(r.x, r.width)); };
    auto minY = [](const IntRect& r) { return MinOf(r.y, Add32(r.y, r.height)); };
    auto maxY = [](const IntRect& r) { return MaxOf(r.y, Add32(r.y, r.height)); };
    if (minX(o) < minX(t)) {
        // The right edge depends on t.x, so it is read before t.x moves. For t 0..10 and o -5..15,
        // x becomes -5 and width 15 here, and the later right-edge step widens it to 20.
        const int32_t right = maxX(t);
        t.x = minX(o);
        t.width = Sub32(right, t.x);
    }
    if (minY(o) < minY(t)) {
        const int32_t bottom = maxY(t);
        t.y = minY(o);
        t.height = Sub32(bottom, t.y);
    }
    if (maxX(o) > maxX(t)) t.width = Sub32(maxX(o), t.x);
    if (maxY(o) > maxY(t)) t.height = Sub32(maxY(o), t.y);
}

std::string Show(const IntRect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + ")";
}

}  // namespace fuzz

// The transparency test, the vertical flip and the alpha scaling through
// their entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/boundary.h"

namespace {

// Runs the transparency scan, the row flip and the alpha scaling on small buffers, and checks the
// pixels together with the host calls made on the way. The scan and the scaling take a view that
// may be limited to an index range, while the flip takes a raw pointer, a length and a width and
// height pair. ServiceLog gives the calls in order as one string, so a test can pin the whole
// sequence, and loops whose cases expect calls clear the log for each case. Raised captures the
// error an entry reports to the host.
class PixelBuffers : public BoundaryTest {};

// The calls of a successful flip, compared as a whole, so an extra, missing or reordered call
// fails. The scratch memory is taken first and given back last.
const char* const kFlipServices =
    "MallocTracked Create IsExecutingJob IsDefaultValue CheckDeallocate IsTempMemoryHandle Release FreeTracked";

// ---- IsFullyTransparent ----

TEST_F(PixelBuffers, TransparencyLooksOnlyAtAlpha) {
    // With no element there is no visible pixel, so the answer is 1 even though the data pointer
    // is null.
    NativeArray empty = hostsim::MakeView(nullptr, 0);
    EXPECT_EQ(Api().PixelBufferUtils_IsFullyTransparent(&empty), 1);
    // Alpha is the top byte of the word; here the three colour bytes are full and alpha is 0.
    uint32_t colourOnly = 0x00FFFFFFu;
    NativeArray one = hostsim::MakeView(&colourOnly, 1);
    EXPECT_EQ(Api().PixelBufferUtils_IsFullyTransparent(&one), 1);
    // Alpha 1 is the smallest value that must count as visible.
    uint32_t lowestAlpha = 0x01000000u;
    NativeArray other = hostsim::MakeView(&lowestAlpha, 1);
    EXPECT_EQ(Api().PixelBufferUtils_IsFullyTransparent(&other), 0);
    // The answer comes at the second element, so the third, outside the
    // view's range, is never read.
    uint32_t three[3] = {0x00000000u, 0x01000000u, 0xFF000000u};
    NativeArray narrowed = hostsim::MakeView(three, 3, 0, 1);
    EXPECT_EQ(Api().PixelBufferUtils_IsFullyTransparent(&narrowed), 0);
    EXPECT_EQ(ServiceLog(), "");
}

// With every read passing through the host's check, the log counts the
// elements read: exactly those up to the first visible pixel.
TEST_F(PixelBuffers, TransparencyStopsAtTheFirstVisiblePixel) {
    // The fixed seed makes a reported case number repeatable.
    std::mt19937 rng(5);
    for (int n = 0; n < 200; ++n) {
        std::vector<uint32_t> words(1 + rng() % 40);
        for (uint32_t& w : words) w = rng() & 0x00FFFFFFu;
        const size_t visible = rng() % (words.size() + 1);  // words.size(): none visible
        // The alpha byte was cleared above, so the OR sets it to exactly 1 to 255. All other words
        // stay transparent, which leaves one place where the scan can stop early.
        if (visible < words.size()) words[visible] |= (1u + rng() % 255u) << 24;
        NativeArray view = hostsim::MakeView(words.data(), int32_t(words.size()));
        hostsim::PassReadThroughHost(view.safety);
        hostsim::ClearCalls();
        EXPECT_EQ(Api().PixelBufferUtils_IsFullyTransparent(&view), visible == words.size() ? 1 : 0);
        // A visible pixel at index 3 of 10 takes 4 reads. With none visible the index is 10, and
        // min(11, 10) gives the 10 reads of a full scan.
        ASSERT_EQ(hostsim::Calls().size(), std::min(visible + 1, words.size())) << "case " << n;
    }
}

// ---- FlipVertically ----

struct Image {
    std::vector<Pixel32> pixels;  // the image, then sentinels
    // Counts the image pixels only, so it is kSentinels less than the vector's size.
    int32_t length;
};
constexpr int kSentinels = 4;

// The multiplier is odd, so different indices give different words modulo 2^32. A pixel in the
// wrong place, or a sentinel overwritten by another pixel, therefore shows up in a comparison.
Image Numbered(int32_t length) {
    Image im{std::vector<Pixel32>(size_t(length) + kSentinels), length};
    for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = FromWord(0x9E3779B9u * uint32_t(i + 1));
    return im;
}

TEST_F(PixelBuffers, FlipReversesTheRows) {
    Pixel32 rows[6] = {Px(1, 0, 0, 1), Px(2, 0, 0, 2), Px(3, 0, 0, 3), Px(4, 0, 0, 4), Px(5, 0, 0, 5), Px(6, 0, 0, 6)};
    // Width comes first, then height: two rows of three pixels. The rows change places, but the
    // order within a row stays.
    const int32_t size[2] = {3, 2};
    Api().PixelBufferUtils_FlipVertically(rows, 6, size);
    const Pixel32 want[6] = {Px(4, 0, 0, 4), Px(5, 0, 0, 5), Px(6, 0, 0, 6), Px(1, 0, 0, 1), Px(2, 0, 0, 2), Px(3, 0, 0, 3)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rows[i], want[i]) << "pixel " << i;

    const std::vector<hostsim::Call> calls = hostsim::Calls();
    // An assertion rather than an expectation, because the lines below index into the calls and
    // need them to be there.
    ASSERT_EQ(ServiceLog(), kFlipServices);
    // 6 pixels of 4 bytes each.
    EXPECT_EQ(calls[0].size, 24);
    EXPECT_EQ(calls[0].alignment, 4);
    EXPECT_EQ(calls[0].allocator, 4);
    // The memory has to go back to the same allocator it was taken from.
    EXPECT_EQ(calls.back().allocator, 4);
    ExpectNothingLeaked();
}

TEST_F(PixelBuffers, FlipOfOneRowStillGoesThroughScratchMemory) {
    // A single row is its own mirror image, so the pixels cannot show whether work was done; the
    // log shows that the scratch copy is still made.
    Image im = Numbered(5);
    const Image before = im;
    const int32_t size[2] = {5, 1};
    Api().PixelBufferUtils_FlipVertically(im.pixels.data(), 5, size);
    EXPECT_TRUE(im.pixels == before.pixels);
    EXPECT_EQ(ServiceLog(), kFlipServices);
    ExpectNothingLeaked();
}

// Against a straightforward copy, over many shapes, with sentinels past the
// end that must stay untouched.
TEST_F(PixelBuffers, FlipMatchesAReferenceOverManyShapes) {
    // Odd and even heights are both needed: with an odd height the middle row maps to itself, as
    // row 1 does when height is 3.
    for (int32_t height = 1; height <= 9; ++height) {
        for (int32_t width = 1; width <= 17; width += 2) {
            const int32_t length = width * height;
            Image im = Numbered(length);
            // Starting from a full copy puts the sentinels into the expected result, so the
            // comparison below covers them too.
            std::vector<Pixel32> want = im.pixels;
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < width; ++c) want[size_t(r * width + c)] = im.pixels[size_t((height - 1 - r) * width + c)];
            const int32_t size[2] = {width, height};
            Api().PixelBufferUtils_FlipVertically(im.pixels.data(), length, size);
            ASSERT_TRUE(im.pixels == want) << width << " x " << height;
        }
    }
    ExpectNothingLeaked();
}

TEST_F(PixelBuffers, FlipWithAZeroSideDoesNothingWhateverTheLength) {
    // The other side may be negative: one zero side is enough to return early, before the checks
    // that would reject a negative side or length.
    const int32_t sizes[][2] = {{0, 5}, {5, 0}, {0, 0}, {0, -3}, {-3, 0}};
    for (const auto& size : sizes) {
        for (int32_t length : {-1, 0, 7, INT32_MIN}) {
            Image im = Numbered(8);
            const Image before = im;
            Api().PixelBufferUtils_FlipVertically(im.pixels.data(), length, size);
            EXPECT_TRUE(im.pixels == before.pixels);
            // Returning early also means that the pointer is not used, so null is accepted.
            Api().PixelBufferUtils_FlipVertically(nullptr, length, size);
        }
    }
    EXPECT_EQ(ServiceLog(), "") << "no host call at all";
}

// One rejected call and the error it must raise. The message repeats the numbers passed in, so
// each row spells out its own text.
struct FlipFailure {
    const char* what;
    int32_t width, height, length;
    std::string type, message;
};
// Each is raised before any host call.
const FlipFailure kRejectedSizes[] = {
    {"negative length", 2, 2, -1, "System.ArgumentOutOfRangeException", "lengthLength must be >= 0"},
    {"negative length beats a negative side", -2, 2, -4, "System.ArgumentOutOfRangeException",
     "lengthLength must be >= 0"},
    {"product below length", 3, 2, 7, "System.ArgumentOutOfRangeException",
     "width 3 and height 2 must be >= 0 and their product must equal length 7"},
    {"product above length", 3, 2, 5, "System.ArgumentOutOfRangeException",
     "width 3 and height 2 must be >= 0 and their product must equal length 5"},
    {"both sides negative", -3, -2, 6, "System.ArgumentOutOfRangeException",
     "width -3 and height -2 must be >= 0 and their product must equal length 6"},
    {"negative height", 3, -2, 0, "System.ArgumentOutOfRangeException",
     "width 3 and height -2 must be >= 0 and their product must equal length 0"},
    {"a product that wraps to the length in 32 bits", 65536, 65536, 0, "System.ArgumentOutOfRangeException",
     "width 65536 and height 65536 must be >= 0 and their product must equal length 0"},
    {"extreme numbers", INT32_MIN, INT32_MAX, INT32_MAX, "System.ArgumentOutOfRangeException",
     "width -2147483648 and height 2147483647 must be >= 0 and their product must equal length 2147483647"},
};

// The sign of the length is checked first: -2 x 2 does equal -4, yet the length is what gets
// reported. Negative sides are refused even where their product fits, as with -3 x -2 and 6.
TEST_F(PixelBuffers, FlipRejectsAnImageThatIsNotExactlyLengthPixels) {
    for (const FlipFailure& c : kRejectedSizes) {
        hostsim::ClearCalls();
        // The buffer is far smaller than some of the lengths claimed, so those calls must be
        // refused before any pixel is touched.
        Image im = Numbered(8);
        const Image before = im;
        const int32_t size[2] = {c.width, c.height};
        const hostsim::HostError e =
            Raised([&] { Api().PixelBufferUtils_FlipVertically(im.pixels.data(), c.length, size); });
        EXPECT_EQ(e.type, c.type) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
        // Abort alone means that no scratch memory had been requested when the error was raised.
        EXPECT_EQ(ServiceLog(), "Abort") << c.what;
        EXPECT_TRUE(im.pixels == before.pixels) << c.what;
    }
    ExpectNothingLeaked();
}

// Failures after the scratch array was taken give it back first.
TEST_F(PixelBuffers, FlipFailuresAfterAllocationLeakNothing) {
    const int32_t size[2] = {2, 3};
    struct Case {
        const char* what;
        // These switches combine, and the combined rows show which failure is reported when
        // several apply.
        bool nullPixels, failAllocation, inJob;
        std::string type, message, log;
    };
    // The job check wins over a refused allocation, and a null destination is reported before a
    // null source, which is the scratch memory that was refused. Release appears in every row, but
    // FreeTracked only where the allocation succeeded, since otherwise there is no memory to give
    // back.
    const Case cases[] = {
        {"inside a host job", false, false, true, "System.InvalidOperationException",
         "Jobs can only create Temp memory", "MallocTracked Create IsExecutingJob Release FreeTracked Abort"},
        {"null pixels", true, false, false, "System.ArgumentNullException", "destination",
         "MallocTracked Create IsExecutingJob Release FreeTracked Abort"},
        {"allocation refused", false, true, false, "System.ArgumentNullException", "source",
         "MallocTracked Create IsExecutingJob Release Abort"},
        {"null pixels and allocation refused", true, true, false, "System.ArgumentNullException", "destination",
         "MallocTracked Create IsExecutingJob Release Abort"},
        {"inside a job with allocation refused", false, true, true, "System.InvalidOperationException",
         "Jobs can only create Temp memory", "MallocTracked Create IsExecutingJob Release Abort"},
    };
    for (const Case& c : cases) {
        hostsim::ClearCalls();
        Image im = Numbered(6);
        const Image before = im;
        // Armed just before the call, so that the flip's own allocation is the one refused.
        if (c.failAllocation) hostsim::FailNextAllocation();
        const hostsim::HostError e = Raised([&] {
            if (c.inJob) {
                // The scope covers this one call, so the remaining cases run outside a job.
                hostsim::JobScope job;
                Api().PixelBufferUtils_FlipVertically(c.nullPixels ? nullptr : im.pixels.data(), 6, size);
            } else {
                Api().PixelBufferUtils_FlipVertically(c.nullPixels ? nullptr : im.pixels.data(), 6, size);
            }
        });
        EXPECT_EQ(e.type, c.type) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(ServiceLog(), c.log) << c.what;
        EXPECT_TRUE(im.pixels == before.pixels) << c.what << ": no pixel moves before the failure";
        ExpectNothingLeaked(c.what);
    }
}

// ---- ScaleAlpha ----

uint32_t ScaledWord(uint32_t word, float opacity) {
    // The entry scales in place, so the answer is read back from the same single element.
    std::vector<uint32_t> one{word};
    NativeArray view = hostsim::MakeView(one.data(), 1);
    Api().PixelBufferUtils_ScaleAlpha(&view, opacity);
    return one[0];
}

TEST_F(PixelBuffers, ScaleAlphaExamples) {
    struct Case {
        uint32_t alpha;
        float opacity;
        uint32_t want;
    };
    // The product is truncated and its low byte kept: 200 * 2 is 400, which leaves 144, and 100 *
    // -0.5 is -50, which leaves 206. For 10 * 0.7f the exact product lies just below 7, but single
    // precision rounds it to 7 before the truncation; exact arithmetic would give 6.
    const Case cases[] = {
        {255, 0.5f, 127}, {10, 0.7f, 7}, {200, 2.0f, 144}, {100, -0.5f, 206},
        {255, std::numeric_limits<float>::quiet_NaN(), 0}, {1, 1.0f, 1}, {255, 0.0f, 0},
        {255, 1e10f, 0xFF},   // saturates at INT32_MAX, whose low byte is 0xFF
        {255, -1e10f, 0x00},  // saturates at INT32_MIN
        {1, std::numeric_limits<float>::infinity(), 0xFF},
        {0, std::numeric_limits<float>::infinity(), 0},  // 0 * inf is NaN
    };
    for (const Case& c : cases) {
        // The colour bytes are nonzero and all different, so a change to them is noticed as well
        // as a wrong alpha.
        const uint32_t word = (c.alpha << 24) | 0x00A1B2C3u;
        EXPECT_EQ(ScaledWord(word, c.opacity), (c.want << 24) | 0x00A1B2C3u)
            << "alpha " << c.alpha << " by " << c.opacity;
    }
}

// The low byte of the truncated single-precision product, NaN as 0 and the
// 32-bit ends where it overflows, computed here in double.
uint32_t ReferenceAlpha(uint32_t alpha, float opacity) {
    // This product must stay in single precision to round as the library's does; only the steps
    // after it may use double, which holds each float exactly.
    const float product = float(alpha) * opacity;
    if (std::isnan(product)) return 0;
    const double t = std::trunc(double(product));
    // Clamping comes before the conversion because converting an out-of-range floating value to an
    // integer is undefined in C++. In double both 32-bit limits are exact, so the comparisons are
    // too.
    const int64_t clamped = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int64_t(t);
    return uint32_t(clamped) & 0xFFu;
}

TEST_F(PixelBuffers, ScaleAlphaOverEveryAlphaAndManyOpacities) {
    // The list includes values at the edge of overflow. The constant 8421504.5f is stored as
    // 8421504, and times 255 that is 2147483520, the largest float below 2^31; 2147483648.0f
    // reaches the limit already at alpha 1.
    std::vector<float> opacities = {0.0f, -0.0f, 1.0f, 0.5f, 0.7f, 1.0f / 3.0f, 0.999999f, 1.000001f, 2.0f, -1.0f,
                                    255.0f, 8421504.5f, 1e-45f, -1e-45f, 16777216.0f, 2147483648.0f, -2147483648.0f,
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    for (int i = 0; i < 200; ++i) opacities.push_back(unit(rng));
    for (int i = 0; i < 50; ++i) {
        const uint32_t bits = rng();
        float f;
        // Copies the bits instead of converting the number, so infinities, subnormals and NaNs can
        // turn up.
        std::memcpy(&f, &bits, 4);
        opacities.push_back(f);  // any pattern, NaNs included
    }
    std::vector<uint32_t> words(256);
    for (float opacity : opacities) {
        // The index equals the alpha, so each view holds every alpha once, with random colour bits
        // that must survive.
        for (uint32_t a = 0; a < 256; ++a) words[a] = (a << 24) | (rng() & 0x00FFFFFFu);
        const std::vector<uint32_t> before = words;
        NativeArray view = hostsim::MakeView(words.data(), 256);
        Api().PixelBufferUtils_ScaleAlpha(&view, opacity);
        for (uint32_t a = 0; a < 256; ++a)
            ASSERT_EQ(words[a], (ReferenceAlpha(a, opacity) << 24) | (before[a] & 0x00FFFFFFu))
                << "alpha " << a << " by " << opacity;
    }
    // Checked once after all the opacities: none of these calls may have used a host service.
    EXPECT_EQ(ServiceLog(), "");
}

TEST_F(PixelBuffers, ScaleAlphaScalesUpToTheFirstExcludedIndex) {
    uint32_t words[4] = {0xFF000001u, 0x80000002u, 0x40000003u, 0x20000004u};
    // The range is inclusive, 0 to 1, so index 2 is the first one refused although the view has
    // four elements.
    NativeArray view = hostsim::MakeView(words, 4, 0, 1);
    const hostsim::HostError e = Raised([&] { Api().PixelBufferUtils_ScaleAlpha(&view, 0.5f); });
    EXPECT_EQ(e.type, "System.IndexOutOfRangeException");
    // Only the first line of the message is compared; whatever follows a line break is not pinned.
    EXPECT_EQ(e.message.substr(0, e.message.find('\n')),
              "Index 2 is out of restricted IJobParallelFor range [0...1] in ReadWriteBuffer.");
    // Elements scaled before the error keep their new alpha (0xFF to 0x7F, 0x80 to 0x40); nothing
    // is rolled back. The two from index 2 on keep their old one.
    EXPECT_EQ(words[0], 0x7F000001u);
    EXPECT_EQ(words[1], 0x40000002u);
    EXPECT_EQ(words[2], 0x40000003u);
    EXPECT_EQ(words[3], 0x20000004u);
}

}  // namespace

// The pixel-buffer operations on fuzzer-chosen sizes, views and opacities:
// FlipVertically with width, height and length chosen freely (the buffer
// always exactly length pixels), ScaleAlpha with any float, NaN and the
// infinities included, and IsFullyTransparent; host refusals, allocation
// failure and calls inside a host job. Each is checked against an
// independent model of its result, or of the one failure it must raise.
#include <cmath>

#include "support.h"

namespace {

// The top byte of the pixel word: 0x80112233 gives 0x80.
uint32_t Alpha(uint32_t word) { return word >> 24; }

// float to int32 by truncation, NaN to 0, saturating at both ends.
int32_t TruncateSaturating(float v) {
    // Widening to double is exact, so the limits below are compared without rounding; as a float,
    // 2147483647 would become 2147483648. The range tests must come before the cast, because
    // converting an out-of-range value to int32_t is undefined.
    const double d = v;
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

float PickOpacity(FuzzedDataProvider& in) {
    static const float kSpecial[] = {0.0f, -0.0f, 1.0f, 0.5f, 0.7f, 2.0f, -0.5f, NAN, INFINITY, -INFINITY,
                                     1e-45f, 3.4e38f, 8421505.0f, 16843009.0f, -8421505.0f};
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    // 96 of the 256 byte values pick from the table. The other 160 take the next four bytes as raw
    // float bits, so subnormals and unusual NaN patterns occur too.
    if (kind < 96) return kSpecial[kind % (sizeof kSpecial / sizeof kSpecial[0])];
    return __builtin_bit_cast(float, in.ConsumeIntegral<uint32_t>());
}

std::vector<uint32_t> PickWords(FuzzedDataProvider& in) {
    std::vector<uint32_t> words(in.ConsumeIntegralInRange<size_t>(0, 48));
    const bool transparentMostly = in.ConsumeBool();
    for (uint32_t& w : words) {
        w = in.ConsumeIntegral<uint32_t>();
        // Clears the alpha of about nine words in ten. With plain random words the first pixel
        // would nearly always have some alpha, and IsFullyTransparent would rarely be tested
        // beyond it.
        if (transparentMostly && in.ConsumeIntegral<uint8_t>() < 230) w &= 0x00FFFFFFu;
    }
    return words;
}

// The expected pixels and outcome are worked out on a copy before the call, since the call scales
// the words in place. The order of the draws decides what each input byte means, so reordering
// them changes what a saved input tests.
void FuzzScaleAlpha(FuzzedDataProvider& in, bool inJob) {
    std::vector<uint32_t> words = PickWords(in);
    const int32_t length = int32_t(words.size());
    NativeArray view = fuzz::PickView(in, words.empty() ? nullptr : words.data(), length);
    const fuzz::Access access = fuzz::PickAccess(in);
    fuzz::Apply(access, view.safety);
    const float opacity = PickOpacity(in);

    // The write test once, then each element through its index check and
    // read test; elements before a failing one are already scaled.
    std::vector<uint32_t> want = words;
    fuzz::Outcome wantOutcome;
    // The write refusal is expected even for an empty view, and it leaves every pixel as it was.
    if (access == fuzz::Access::WriteRefused) {
        wantOutcome = fuzz::HostRefusesWrite();
    } else {
        for (int32_t i = 0; i < length; ++i) {
            // The index check precedes the read test: an index outside the view's range on an
            // unreadable array is expected to raise the index failure.
            if (i < view.minIndex || i > view.maxIndex) {
                wantOutcome = fuzz::IndexFailure(view, i);
                break;
            }
            if (access == fuzz::Access::ReadRefused) {
                wantOutcome = fuzz::HostRefusesRead();
                break;
            }
            const float product = float(Alpha(want[i])) * opacity;
            // Only the low byte of the truncated product is kept; it is not clamped to 255. Alpha
            // 200 by 2.0 gives 400, stored as 144; alpha 200 by -0.5 gives -100, stored as 156.
            const uint32_t alpha = uint32_t(TruncateSaturating(product)) & 0xFFu;
            want[i] = (want[i] & 0x00FFFFFFu) | (alpha << 24);
        }
    }
    // The outcome expected is the same inside a job and outside one. The job scope ends with the
    // call, before the results are compared.
    const fuzz::Outcome seen = fuzz::Capture([&] {
        if (inJob) {
            hostsim::JobScope job;
            fuzz::Api().PixelBufferUtils_ScaleAlpha(&view, opacity);
        } else {
            fuzz::Api().PixelBufferUtils_ScaleAlpha(&view, opacity);
        }
    });
    fuzz::ExpectOutcome(seen, wantOutcome, "ScaleAlpha by " + std::to_string(opacity));
    // Compared after a failure as well: elements before the failing index must be scaled, and
    // those from it onwards unchanged.
    for (int32_t i = 0; i < length; ++i)
        if (words[i] != want[i])
            fuzz::Fail("ScaleAlpha by " + std::to_string(opacity) + ": element " + std::to_string(i) + " is " +
                       std::to_string(words[i]) + ", want " + std::to_string(want[i]));
}

void FuzzIsFullyTransparent(FuzzedDataProvider& in, bool inJob) {
    std::vector<uint32_t> words = PickWords(in);
    const int32_t length = int32_t(words.size());
    NativeArray view = fuzz::PickView(in, words.empty() ? nullptr : words.data(), length);
    const fuzz::Access access = fuzz::PickAccess(in);
    fuzz::Apply(access, view.safety);

    fuzz::Outcome wantOutcome;
    // An empty view counts as fully transparent.
    uint8_t wantAnswer = 1;
    for (int32_t i = 0; i < length; ++i) {
        if (i < view.minIndex || i > view.maxIndex) {
            wantOutcome = fuzz::IndexFailure(view, i);
            break;
        }
        if (access == fuzz::Access::ReadRefused) {
            wantOutcome = fuzz::HostRefusesRead();
            break;
        }
        // This ends the model before any later failure. With maxIndex 2 and a visible pixel at
        // index 1, the answer is 0 and no index failure is expected.
        if (Alpha(words[i]) != 0) {
            wantAnswer = 0;  // later elements are never read
            break;
        }
    }
    const std::vector<uint32_t> before = words;
    // Neither valid answer, so a result that was never assigned cannot pass for one.
    uint8_t answer = 2;
    const fuzz::Outcome seen = fuzz::Capture([&] {
        if (inJob) {
            hostsim::JobScope job;
            answer = fuzz::Api().PixelBufferUtils_IsFullyTransparent(&view);
        } else {
            answer = fuzz::Api().PixelBufferUtils_IsFullyTransparent(&view);
        }
    });
    fuzz::ExpectOutcome(seen, wantOutcome, "IsFullyTransparent of " + std::to_string(length) + " pixels");
    if (!wantOutcome.failed && answer != wantAnswer)
        fuzz::Fail("IsFullyTransparent answered " + std::to_string(answer) + ", want " + std::to_string(wantAnswer));
    if (words != before) fuzz::Fail("IsFullyTransparent changed the pixels");
}

void FuzzFlip(FuzzedDataProvider& in, bool inJob) {
    const int32_t width = fuzz::PickInt(in, 24), height = fuzz::PickInt(in, 24);
    // Multiplied in 64 bits, where the product of two int32 values cannot overflow.
    const int64_t area = int64_t(width) * int64_t(height);
    int32_t length = fuzz::PickInt(in, 600);
    if (in.ConsumeBool() && area >= 0 && area <= INT32_MAX) length = int32_t(area);  // a consistent image
    const bool failAllocation = in.ConsumeIntegral<uint8_t>() >= 224;
    const bool nullPixels = in.ConsumeIntegral<uint8_t>() >= 232;

    // Exactly length pixels. Above what the host will allocate for the
    // scratch array, the block is inaccessible: the flip must fail before
    // it touches a pixel.
    const int64_t kLimitBytes = int64_t(fuzz::LayerBuffer::kHeapPixels) * 4;
    hostsim::SetAllocationLimit(kLimitBytes);
    fuzz::LayerBuffer block(length > 0 ? uint64_t(length) : 0, fuzz::LayerBuffer::Large::Untouchable);
    Pixel32* pixels = nullPixels ? nullptr : block.data();
    if (!nullPixels && !pixels) return;  // no such block on this machine
    std::vector<uint32_t> image;
    if (pixels && block.small()) {
        image.resize(size_t(length > 0 ? length : 0));
        // The multiplier is odd, so different indices give different words and a misplaced pixel
        // always shows.
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint32_t(i * 2654435761u) ^ uint32_t(length);
        if (!image.empty()) std::memcpy(pixels, image.data(), image.size() * 4);
    }
    if (failAllocation) hostsim::FailNextAllocation();
    const int32_t size[2] = {width, height};
    // Clears the log last, so that only the flip's own host calls are compared with the list
    // below.
    hostsim::ClearCalls();

    using S = hostsim::Service;
    fuzz::Outcome want;
    std::vector<S> wantCalls;
    bool flipped = false;
    // The order of these cases is the order of precedence: width 0 with length -5 is no failure,
    // and a negative length is reported before a size mismatch.
    if (width == 0 || height == 0) {
        // Returns at once, whatever the length: no host call at all.
    } else if (length < 0) {
        want = fuzz::NegativeLength();
        wantCalls = {S::Abort};
    } else if (width < 0 || height < 0 || area != length) {
        want = fuzz::Outcome::Failure("System.ArgumentOutOfRangeException", "");
        wantCalls = {S::Abort};
    } else {
        // Length is at least 1 here. A failed allocation is not reported at once: the same three
        // host calls are expected, and the missing scratch array shows up later as a null source.
        // The job failure comes first, then the null destination, then the null source.
        const bool scratch = !failAllocation && int64_t(length) * 4 <= kLimitBytes;
        wantCalls = {S::MallocTracked, S::Create, S::IsExecutingJob};
        if (inJob) {
            want = fuzz::JobsTempOnly();
        } else if (!pixels) {
            want = fuzz::NullArgument("destination");
        } else if (!scratch) {
            want = fuzz::NullArgument("source");
        } else {
            flipped = true;
        }
        // A failure gives the scratch array back first (the handle retired,
        // the block freed); a finished flip disposes of it.
        if (want.failed) {
            wantCalls.push_back(S::Release);
            if (scratch) wantCalls.push_back(S::FreeTracked);
            wantCalls.push_back(S::Abort);
        } else {
            wantCalls.insert(wantCalls.end(), {S::IsDefaultValue, S::CheckDeallocate, S::IsTempMemoryHandle,
                                               S::Release, S::FreeTracked});
        }
    }

    fuzz::Outcome seen = fuzz::Capture([&] {
        if (inJob) {
            hostsim::JobScope job;
            fuzz::Api().PixelBufferUtils_FlipVertically(pixels, length, size);
        } else {
            fuzz::Api().PixelBufferUtils_FlipVertically(pixels, length, size);
        }
    });
    const std::string call = "FlipVertically(width " + std::to_string(width) + ", height " + std::to_string(height) +
                             ", length " + std::to_string(length) + (pixels ? "" : ", null pixels") + ")";
    // The size failure's message names the three numbers.
    if (want.type == "System.ArgumentOutOfRangeException" && want.message.empty() && seen.failed &&
        seen.type == want.type) {
        for (int32_t v : {width, height, length})
            if (seen.message.find(std::to_string(v)) == std::string::npos)
                fuzz::Fail(call + ": the size failure \"" + seen.message + "\" does not name " + std::to_string(v));
        want.message = seen.message;
    }
    fuzz::ExpectOutcome(seen, want, call);
    const std::vector<S> calls = hostsim::CallServices();
    // Order and number both count, so an extra, missing or early host call fails.
    if (calls != wantCalls) {
        std::string got, exp;
        for (S s : calls) got += std::string(" ") + hostsim::ShortName(s);
        for (S s : wantCalls) exp += std::string(" ") + hostsim::ShortName(s);
        fuzz::Fail(call + ": host calls" + got + "; want" + exp);
    }
    if (pixels && block.small()) {
        std::vector<uint32_t> wantImage = image;
        // Rows swap top to bottom: with height 3, row 0 comes from row 2 and row 1 stays. Without
        // a flip, the original image is expected.
        if (flipped)
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < width; ++c)
                    wantImage[size_t(r) * width + c] = image[size_t(height - 1 - r) * width + c];
        if (!wantImage.empty() && std::memcmp(pixels, wantImage.data(), wantImage.size() * 4) != 0)
            fuzz::Fail(call + (flipped ? ": wrong pixels" : ": pixels changed by a call that must not move them"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::BeginInput(true);
    const uint8_t op = in.ConsumeIntegral<uint8_t>();
    const bool inJob = in.ConsumeIntegral<uint8_t>() >= 224;
    switch (op % 3) {
        case 0: FuzzFlip(in, inJob); break;
        case 1: FuzzScaleAlpha(in, inJob); break;
        default: FuzzIsFullyTransparent(in, inJob); break;
    }
    // Runs after the chosen operation has returned and its local buffers are gone, including when
    // the flip gave up early for want of a block.
    fuzz::ExpectNothingLive("pixel-buffer operation");
    return 0;
}

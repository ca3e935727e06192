// CompositeLayers on fuzzer-chosen stacks: layer counts, rectangles
// (negative, empty, wrapping, huge), blend-mode values, views narrowed by
// minIndex/maxIndex or shorter than the stack, null and valid layer
// addresses, host refusals, allocation failure and calls inside a host job.
// Every layer buffer holds exactly the pixels its rectangle says, so a read
// outside one is the library's fault.
//
// Each input is checked against a model of the operation: the failure it
// must raise (and where), or the bounds and the canvas, composed here pixel
// by pixel through the single pixel blend entries, a different path through
// the library.
#include <algorithm>
#include <cstring>

#include "support.h"

namespace {

struct View {
    std::vector<uint8_t> storage;  // exactly length elements
    NativeArray view{};
    fuzz::Access access = fuzz::Access::Plain;
};

template <class T>
View MakeView(FuzzedDataProvider& in, const std::vector<T>& elements) {
    View v;
    v.storage.resize(elements.size() * sizeof(T));
    if (!elements.empty()) std::memcpy(v.storage.data(), elements.data(), v.storage.size());
    v.view = fuzz::PickView(in, v.storage.empty() ? nullptr : v.storage.data(), int32_t(elements.size()));
    v.access = fuzz::PickAccess(in);
    fuzz::Apply(v.access, v.view.safety);
    return v;
}

template <class T>
T Element(const View& v, int32_t i) {
    T t;
    std::memcpy(&t, v.storage.data() + size_t(i) * sizeof(T), sizeof(T));
    return t;
}

int32_t PickCount(FuzzedDataProvider& in, int32_t layers) {
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    if (kind < 200) return layers;  // as long as the stack, mostly
    const int32_t c = layers + int32_t(kind % 6) - 2;
    return c < 0 ? 0 : c;
}

IntRect PickRect(FuzzedDataProvider& in) {
    if (in.ConsumeIntegral<uint8_t>() < 208)
        return {in.ConsumeIntegralInRange<int32_t>(-12, 12), in.ConsumeIntegralInRange<int32_t>(-12, 12),
                in.ConsumeIntegralInRange<int32_t>(-3, 12), in.ConsumeIntegralInRange<int32_t>(-3, 12)};
    return {fuzz::PickInt(in, 1 << 12), fuzz::PickInt(in, 1 << 12), fuzz::PickInt(in, 1 << 12),
            fuzz::PickInt(in, 1 << 12)};
}

int32_t PickMode(FuzzedDataProvider& in) {
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    if (kind < 224) return int32_t(kind % 21) - 1;  // -1 .. 19
    return in.ConsumeIntegral<int32_t>();
}

// The pixel blend that a mode value selects, by its own entry point.
LAYERBLEND_FORM_Pixel BlendOf(const LayerblendApi& api, int32_t mode) {
    switch (mode) {
        case LAYERBLEND_Multiply: return api.PixelBlends_Multiply;
        case LAYERBLEND_Screen: return api.PixelBlends_Screen;
        case LAYERBLEND_Overlay: return api.PixelBlends_Overlay;
        case LAYERBLEND_Darken: return api.PixelBlends_Darken;
        case LAYERBLEND_Lighten: return api.PixelBlends_Lighten;
        case LAYERBLEND_ColorDodge: return api.PixelBlends_ColorDodge;
        case LAYERBLEND_ColorBurn: return api.PixelBlends_ColorBurn;
        case LAYERBLEND_HardLight: return api.PixelBlends_HardLight;
        case LAYERBLEND_SoftLight: return api.PixelBlends_SoftLight;
        case LAYERBLEND_Difference: return api.PixelBlends_Difference;
        case LAYERBLEND_Exclusion: return api.PixelBlends_Exclusion;
        case LAYERBLEND_Hue: return api.PixelBlends_Hue;
        case LAYERBLEND_Saturation: return api.PixelBlends_Saturation;
        case LAYERBLEND_Color: return api.PixelBlends_Color;
        case LAYERBLEND_Luminosity: return api.PixelBlends_Luminosity;
        case LAYERBLEND_Addition: return api.PixelBlends_Addition;
        case LAYERBLEND_Subtract: return api.PixelBlends_Subtract;
        case LAYERBLEND_Divide: return api.PixelBlends_Divide;
        default: return api.PixelBlends_Normal;
    }
}

// The model gives up on a wrapped canvas that would take too long to walk.
constexpr int64_t kModelSteps = int64_t(1) << 22;

struct Stack {
    View pixels, rects, modes;
    std::vector<fuzz::LayerBuffer> buffers;
    bool inJob = false, failAllocation = false;
    int64_t limitBytes = 0;
};

struct Model {
    fuzz::Outcome outcome;
    bool canvasMade = false;  // the failure came after the canvas was made
    bool known = true;        // false: too long to walk; the canvas is not compared
    bool block = false;       // the host gave a block for the canvas
    IntRect bounds{};
    std::vector<uint32_t> canvas;
};

// Reads element i as CheckedRead does: index check, then the read test.
bool Read(const View& v, int32_t i, Model& m) {
    if (i < v.view.minIndex || i > v.view.maxIndex) {
        m.outcome = fuzz::IndexFailure(v.view, i);
        return false;
    }
    if (v.access == fuzz::Access::ReadRefused) {
        m.outcome = fuzz::HostRefusesRead();
        return false;
    }
    return true;
}

Model Expect(const Stack& s) {
    const LayerblendApi& api = fuzz::Api();
    Model m;
    const int32_t rectCount = s.rects.view.length;
    for (int32_t i = 0; i < (rectCount < 1 ? 1 : rectCount); ++i) {
        if (!Read(s.rects, i, m)) return m;
        if (i == 0)
            m.bounds = Element<IntRect>(s.rects, 0);
        else
            fuzz::ModelUnion(m.bounds, Element<IntRect>(s.rects, i));
    }
    const int32_t bw = m.bounds.width, bh = m.bounds.height;
    const int32_t n = fuzz::Mul32(bh, bw);
    if (n < 0) {
        m.outcome = fuzz::NegativeLength();
        return m;
    }
    const bool block = !s.failAllocation && int64_t(n) * 4 <= s.limitBytes;
    m.block = block;
    if (s.inJob) {
        m.outcome = fuzz::JobsTempOnly();
        return m;
    }
    if (!block && n != 0) {
        m.outcome = fuzz::NullArgument("destination");
        return m;
    }
    m.canvasMade = true;
    m.canvas.assign(size_t(n), 0u);
    NativeArray canvasView{};
    canvasView.length = n;
    canvasView.maxIndex = n - 1;

    int64_t steps = 0;
    for (int32_t i = 0; i < s.pixels.view.length; ++i) {
        if (!Read(s.pixels, i, m) || !Read(s.modes, i, m) || !Read(s.rects, i, m)) return m;
        const uint64_t address = Element<uint64_t>(s.pixels, i);
        const int32_t mode = Element<int32_t>(s.modes, i);
        const IntRect r = Element<IntRect>(s.rects, i);
        if (r.width < 1 || r.height < 1) continue;
        if (address == 0) {
            m.outcome = fuzz::NullArgument("layerPixels");
            return m;
        }
        const Pixel32* layer = reinterpret_cast<const Pixel32*>(uintptr_t(address));
        const LAYERBLEND_FORM_Pixel blend = BlendOf(api, mode);
        // Canvas row cy shows layer row r where cy = dy + r in wrapping
        // 32-bit arithmetic; likewise for columns. Walk the canvas rows and
        // columns that the layer covers, in increasing order.
        const int32_t dx = fuzz::Sub32(r.x, m.bounds.x), dy = fuzz::Sub32(r.y, m.bounds.y);
        const int64_t rowFirst = dy < 0 ? 0 : dy, rowEnd = std::min<int64_t>(bh, int64_t(dy) + r.height);
        const int64_t colFirst = dx < 0 ? 0 : dx, colEnd = std::min<int64_t>(bw, int64_t(dx) + r.width);
        if (colFirst >= colEnd) continue;  // no column on the canvas: nothing drawn
        for (int64_t cy = rowFirst; cy < rowEnd; ++cy) {
            const uint32_t row = uint32_t(int32_t(cy)) - uint32_t(dy);  // the rectangle's row r
            for (int64_t cx = colFirst; cx < colEnd; ++cx) {
                if (++steps > kModelSteps) {
                    m.known = false;
                    return m;
                }
                const uint32_t col = uint32_t(int32_t(cx)) - uint32_t(dx);
                const int32_t k = fuzz::Add32(fuzz::Mul32(int32_t(cy), bw), int32_t(cx));
                if (k < 0 || k >= n) {
                    m.outcome = fuzz::IndexFailure(canvasView, k);
                    return m;
                }
                const Pixel32 source = layer[uint64_t(uint32_t(r.height) - 1 - row) * uint32_t(r.width) + col];
                Pixel32 backdrop, blended;
                std::memcpy(&backdrop, &m.canvas[size_t(k)], 4);
                blend(&backdrop, &source, &blended);
                std::memcpy(&m.canvas[size_t(k)], &blended, 4);
            }
        }
    }
    return m;
}

Stack PickStack(FuzzedDataProvider& in) {
    Stack s;
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    s.inJob = flags >= 244;
    s.failAllocation = flags % 29 == 0;
    // Canvases up to 1 Ki pixels mostly, so that inputs stay fast; now and
    // then up to 16 Ki or 256 Ki, or a host that refuses all but tiny ones.
    static const int64_t kLimits[] = {int64_t(1) << 12, int64_t(1) << 12, int64_t(1) << 12, int64_t(1) << 12,
                                      int64_t(1) << 12, int64_t(1) << 12, int64_t(1) << 12, int64_t(1) << 16,
                                      int64_t(1) << 16, int64_t(1) << 20, 0, 16};
    s.limitBytes = kLimits[in.ConsumeIntegral<uint8_t>() % 12];

    const int32_t layers = in.ConsumeIntegralInRange<int32_t>(0, 6);
    std::vector<IntRect> rects(size_t(PickCount(in, layers)));
    for (IntRect& r : rects) r = PickRect(in);
    std::vector<int32_t> modes(size_t(PickCount(in, layers)));
    for (int32_t& m : modes) m = PickMode(in);

    std::vector<uint64_t> addresses(static_cast<size_t>(layers));
    s.buffers.resize(size_t(layers));
    for (int32_t i = 0; i < layers; ++i) {
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        const bool drawn = size_t(i) < rects.size() && rects[i].width > 0 && rects[i].height > 0;
        if (!drawn) {
            // Never used: null, or an address that would fault if it were.
            addresses[i] = kind < 128 ? 0 : 0x10;
            continue;
        }
        if (kind >= 240) continue;  // a null address for a layer that draws
        const uint64_t count = uint64_t(rects[i].width) * uint64_t(rects[i].height);
        s.buffers[i] = fuzz::LayerBuffer(count);
        Pixel32* p = s.buffers[i].data();
        if (p && s.buffers[i].small()) {
            const uint8_t alphas = in.ConsumeIntegral<uint8_t>();
            const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(count) * 4);
            if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
            for (uint64_t k = bytes.size() / 4; k < count; ++k) p[k] = Pixel32{uint8_t(k), uint8_t(k >> 8), 90, uint8_t(k * 7)};
            // Runs of fully transparent or opaque pixels, which whole-row
            // paths may treat apart, besides arbitrary alphas.
            for (uint64_t k = 0; k < count && alphas >= 128; ++k) {
                if (alphas < 160) p[k].a = 0;
                else if (alphas < 192) p[k].a = 255;
                else if (alphas < 224) p[k].a = (k / (1 + alphas % 9)) % 2 ? 255 : 0;
                else p[k].a = (k / (1 + alphas % 13)) % 3 == 0 ? p[k].a : 0;
            }
        }
        addresses[i] = reinterpret_cast<uint64_t>(p);
    }
    s.pixels = MakeView(in, addresses);
    s.rects = MakeView(in, rects);
    s.modes = MakeView(in, modes);
    return s;
}

std::string Describe(const Stack& s) {
    std::string d = std::to_string(s.pixels.view.length) + " layers, rects";
    for (int32_t i = 0; i < s.rects.view.length; ++i) d += " " + fuzz::Show(Element<IntRect>(s.rects, i));
    return d;
}

// The host calls a call makes, in the parts that the operation fixes: the
// canvas from MallocTracked, Create and IsExecutingJob in that order; the
// host's read check only for a view whose fast test fails; no write check
// (the canvas is the library's own); and a failure the library raises as
// exactly one abort, the last call, after the canvas is given back
// (Release, then FreeTracked when there is a block).
void ExpectServiceCalls(const Stack& s, const Model& want, const fuzz::Outcome& seen, const std::string& call) {
    using S = hostsim::Service;
    const std::vector<S> calls = hostsim::CallServices();
    auto fail = [&](const std::string& what) {
        std::string log;
        for (S c : calls) log += std::string(" ") + hostsim::ShortName(c);
        fuzz::Fail(call + ": " + what + "; host calls:" + log);
    };
    const bool hostRaised = seen == fuzz::HostRefusesRead();
    const bool libraryRaised = seen.failed && !hostRaised;
    size_t aborts = 0, mallocs = 0, checks = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        switch (calls[i]) {
            case S::Abort: ++aborts; break;
            case S::CheckRead: ++checks; break;
            case S::MallocTracked:
                ++mallocs;
                if (i + 2 >= calls.size() || calls[i + 1] != S::Create || calls[i + 2] != S::IsExecutingJob)
                    fail("MallocTracked not followed by Create and IsExecutingJob");
                break;
            case S::Create: case S::IsExecutingJob: case S::Release: case S::FreeTracked: break;
            default: fail(std::string("unexpected host call ") + hostsim::ShortName(calls[i]));
        }
    }
    if (aborts != (libraryRaised ? 1u : 0u)) fail("the library raised " + std::to_string(aborts) + " aborts");
    if (libraryRaised && calls.back() != S::Abort) fail("the abort is not the last call");
    if (mallocs > 1) fail("more than one allocation");
    const bool anyThroughHost = s.pixels.access == fuzz::Access::ReadThroughHost ||
                                s.rects.access == fuzz::Access::ReadThroughHost ||
                                s.modes.access == fuzz::Access::ReadThroughHost;
    if (checks != 0 && !anyThroughHost && !hostRaised) fail("a read check although every fast test passes");
    // A canvas made and then given back on a failure of the library's own.
    const bool canvasGivenBack = libraryRaised && mallocs == 1;
    if (canvasGivenBack) {
        const size_t n = calls.size();
        const bool givenBack = want.block ? n >= 3 && calls[n - 3] == S::Release && calls[n - 2] == S::FreeTracked
                                          : n >= 2 && calls[n - 2] == S::Release && calls[n - 3] != S::FreeTracked;
        if (!givenBack) fail("the canvas is not given back (Release, then FreeTracked) before the abort");
    }
    if (want.canvasMade && mallocs != 1) fail("no canvas allocated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::BeginInput(true);  // a handful of service calls per input: cheap to log
    Stack s = PickStack(in);
    hostsim::SetAllocationLimit(s.limitBytes);
    const Model want = Expect(s);
    if (s.failAllocation) hostsim::FailNextAllocation();
    hostsim::ClearCalls();

    CompositeResult result;
    std::memset(&result, 0xA5, sizeof result);
    CompositeResult before = result;
    const fuzz::Outcome seen = fuzz::Capture([&] {
        if (s.inJob) {
            hostsim::JobScope job;
            fuzz::Api().Compositing_CompositeLayers(&s.pixels.view, &s.rects.view, &s.modes.view, &result);
        } else {
            fuzz::Api().Compositing_CompositeLayers(&s.pixels.view, &s.rects.view, &s.modes.view, &result);
        }
    });
    const std::string call = "CompositeLayers(" + Describe(s) + ")";
    if (!want.known) {
        // Too long a walk for the model; only the accounting is checked.
        // Any host refusal would have come before the walk.
        if (!seen.failed) hostsim::ReleaseOwned(result.pixels);
        fuzz::ExpectNothingLive(call);
        return 0;
    }
    fuzz::ExpectOutcome(seen, want.outcome, call);
    ExpectServiceCalls(s, want, seen, call);

    if (seen.failed) {
        if (std::memcmp(&result, &before, sizeof result) != 0) fuzz::Fail(call + ": a failure wrote the result");
        // A refusal by the host's own check does not come back to the
        // library, so a canvas made before it is the host's to reclaim.
        const bool hostRaised = seen == fuzz::HostRefusesRead();
        if (hostRaised && want.canvasMade) {
            if (hostsim::LiveBlocks() > 1 || hostsim::LiveHandles() > 1) fuzz::Fail(call + ": more than the canvas left live");
        } else {
            fuzz::ExpectNothingLive(call);
        }
        return 0;
    }

    const NativeArray& canvas = result.pixels;
    const int32_t n = int32_t(want.canvas.size());
    if (std::memcmp(&result.bounds, &want.bounds, sizeof want.bounds) != 0)
        fuzz::Fail(call + ": bounds " + fuzz::Show(result.bounds) + ", want " + fuzz::Show(want.bounds));
    if (canvas.length != n || canvas.minIndex != 0 || canvas.maxIndex != n - 1 || canvas.allocator != 4 ||
        (n != 0 && canvas.buffer == nullptr))
        fuzz::Fail(call + ": the canvas view is not a whole library array of " + std::to_string(n) + " pixels");
    if (n != 0 && std::memcmp(canvas.buffer, want.canvas.data(), size_t(n) * 4) != 0) {
        const uint32_t* got = static_cast<const uint32_t*>(canvas.buffer);
        int32_t k = 0;
        while (got[k] == want.canvas[size_t(k)]) ++k;
        fuzz::Fail(call + ": canvas pixel " + std::to_string(k) + " is " + std::to_string(got[k]) + ", want " +
                   std::to_string(want.canvas[size_t(k)]));
    }
    if (hostsim::LiveHandles() != 1 || hostsim::LiveBlocks() > 1)
        fuzz::Fail(call + ": besides the canvas, the library left host memory or handles live");
    hostsim::ReleaseOwned(result.pixels);
    fuzz::ExpectNothingLive(call);
    return 0;
}

// RectUtils::Union on arbitrary rectangles (wrapping edges included) and
// RectUtils::Bounds on arbitrary arrays behind narrowed or refused views,
// both checked against an independent model of the edge-setting rules.
#include "support.h"

namespace {

void FuzzUnion(FuzzedDataProvider& in) {
    IntRect target{fuzz::PickInt(in, 64), fuzz::PickInt(in, 64), fuzz::PickInt(in, 64), fuzz::PickInt(in, 64)};
    const IntRect other{fuzz::PickInt(in, 64), fuzz::PickInt(in, 64), fuzz::PickInt(in, 64), fuzz::PickInt(in, 64)};
    IntRect want = target;
    fuzz::ModelUnion(want, other);
    const IntRect before = target;
    fuzz::Api().RectUtils_Union(&target, &other);
    if (std::memcmp(&target, &want, sizeof want) != 0)
        fuzz::Fail("Union " + fuzz::Show(before) + " with " + fuzz::Show(other) + " gave " + fuzz::Show(target) +
                   ", want " + fuzz::Show(want));
    if (!hostsim::Calls().empty()) fuzz::Fail("Union called a host service");
}

void FuzzBounds(FuzzedDataProvider& in) {
    std::vector<IntRect> rects(in.ConsumeIntegralInRange<int32_t>(0, 9));
    for (IntRect& r : rects) r = {fuzz::PickInt(in, 64), fuzz::PickInt(in, 64), fuzz::PickInt(in, 64), fuzz::PickInt(in, 64)};
    const int32_t length = int32_t(rects.size());
    NativeArray view = fuzz::PickView(in, rects.empty() ? nullptr : rects.data(), length);
    const fuzz::Access access = fuzz::PickAccess(in);
    fuzz::Apply(access, view.safety);
    hostsim::ClearCalls();

    // Element 0 whole, then the union with each later element; every
    // element through an index check and then the read test.
    fuzz::Outcome want;
    IntRect model{};
    int reads = 0;
    for (int32_t i = 0; i < (length < 1 ? 1 : length); ++i) {
        if (i < view.minIndex || i > view.maxIndex) {
            want = fuzz::IndexFailure(view, i);
            break;
        }
        if (access == fuzz::Access::ReadRefused) {
            want = fuzz::HostRefusesRead();
            break;
        }
        ++reads;
        if (i == 0)
            model = rects[0];
        else
            fuzz::ModelUnion(model, rects[i]);
    }

    IntRect out{0x5a5a5a5a, 0, 0, 0};
    const fuzz::Outcome seen = fuzz::Capture([&] { fuzz::Api().RectUtils_Bounds(&view, &out); });
    fuzz::ExpectOutcome(seen, want, "Bounds of " + std::to_string(length) + " rectangles");
    if (!want.failed && std::memcmp(&out, &model, sizeof out) != 0)
        fuzz::Fail("Bounds gave " + fuzz::Show(out) + ", want " + fuzz::Show(model));

    // The host is asked only when the fast read test fails: once per read
    // while its version word says so, and the abort once per failure.
    int checks = 0, aborts = 0, others = 0;
    for (hostsim::Service s : hostsim::CallServices()) {
        if (s == hostsim::Service::CheckRead) ++checks;
        else if (s == hostsim::Service::Abort) ++aborts;
        else ++others;
    }
    const bool refusedRead = want.failed && want.type != "System.IndexOutOfRangeException";
    const int wantChecks = access == fuzz::Access::ReadThroughHost ? reads : refusedRead ? 1 : 0;
    const int wantAborts = want.failed && !refusedRead ? 1 : 0;
    if (checks != wantChecks || aborts != wantAborts || others != 0)
        fuzz::Fail("Bounds made " + std::to_string(checks) + " read checks, " + std::to_string(aborts) + " aborts and " +
                   std::to_string(others) + " other host calls; want " + std::to_string(wantChecks) + ", " +
                   std::to_string(wantAborts) + " and 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::BeginInput(true);
    if (in.ConsumeBool())
        FuzzUnion(in);
    else
        FuzzBounds(in);
    fuzz::ExpectNothingLive("Union/Bounds");
    return 0;
}

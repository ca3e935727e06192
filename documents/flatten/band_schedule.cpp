#include "flatten/band_schedule.h"

#include <unistd.h>

#include <algorithm>

namespace layerblend::documents {
namespace {

// A band's canvas holds about this much: enough rows for calls that keep
// the library's loops long, few enough that the bands in flight stay in
// the caches.
constexpr int64_t kBandBytes = int64_t(2) << 20;
// Every unit's rows and every canvas of one band in production together.
constexpr int64_t kBandBudget = int64_t(8) << 20;
// Bands being read and composited at once: enough for the readers of
// streams to run ahead while the other layers of a band finish.
constexpr int kMaxInProduction = 8;

int WithSink(const BandCosts& costs, int threads, int64_t rows) {
    // Enough rows for a piece on every thread and one being filled.
    return int(std::min<int64_t>((costs.sinkRows * (threads + 1) + rows - 1) / rows + 1, 1 << 20));
}

}  // namespace

int64_t NeedOf(const BandCosts& c, const BandSchedule& s) {
    return int64_t(s.inProduction) * (s.bandRows * c.rowInProduction + c.perBand) +
           int64_t(s.withSink) * s.bandRows * c.rowWithSink + c.fixed;
}

BandSchedule ChooseBands(const BandCosts& costs, int64_t imageRowBytes, int threads, int64_t forcedRows,
                         int64_t maxMemory) {
    BandSchedule s;
    const int64_t most = std::max<int64_t>(1, costs.height);
    if (forcedRows > 0) {
        s.bandRows = std::min(forcedRows, most);
    } else {
        s.bandRows = std::max<int64_t>(1, kBandBytes / std::max<int64_t>(imageRowBytes, 1));
        s.bandRows = std::min(s.bandRows, std::max<int64_t>(1, kBandBudget / std::max<int64_t>(costs.rowInProduction, 1)));
        s.bandRows = std::min(s.bandRows, most);
    }
    s.inProduction = std::max(2, std::min(threads, kMaxInProduction));
    s.withSink = WithSink(costs, threads, s.bandRows);
    s.need = NeedOf(costs, s);
    // Over the limit: thinner bands first, then fewer at once; the sink
    // still holds what a piece needs.
    while (s.need > maxMemory && forcedRows <= 0 && s.bandRows > 1) {
        s.bandRows = std::max<int64_t>(1, s.bandRows / 2);
        s.withSink = WithSink(costs, threads, s.bandRows);
        s.need = NeedOf(costs, s);
    }
    while (s.need > maxMemory && s.inProduction > 1) {
        --s.inProduction;
        s.need = NeedOf(costs, s);
    }
    while (s.need > maxMemory && s.withSink > WithSink(costs, 0, s.bandRows)) {
        --s.withSink;
        s.need = NeedOf(costs, s);
    }
    return s;
}

int64_t DefaultMaxMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return int64_t(4) << 30;
    return int64_t(pages) * int64_t(size) / 2;
}

std::string MiB(int64_t bytes) { return std::to_string((bytes + (int64_t(1) << 20) - 1) >> 20) + " MiB"; }

}  // namespace layerblend::documents

// How a streamed flatten cuts the image into bands, how many it makes at
// once and how many the sink may hold, from what each band costs in
// memory: the most the plan needs at once, which must stay within the
// limit. Everything here is counted in bytes.
#pragma once

#include <cstdint>
#include <string>

namespace layerblend::documents {

struct BandCosts {
    int64_t rowInProduction = 0;  // per row of a band being read and composited: every unit's rows, every canvas
    int64_t rowWithSink = 0;      // per row of a band the sink holds: the image's row
    int64_t perBand = 0;          // per band being made, whatever its height (the library's working canvases)
    int64_t fixed = 0;            // readers' state, the threads' scratch, the sink's own work
    int64_t sinkRows = 0;         // rows the sink must hold at least to make progress (a PNG piece's)
    int64_t height = 0;           // rows to make
};

struct BandSchedule {
    int64_t bandRows = 1;
    int inProduction = 1;  // bands read and composited at once
    int withSink = 1;      // bands the sink may hold besides
    int64_t need = 0;      // the most the plan holds at once
};

// The bytes `schedule` holds at most.
int64_t NeedOf(const BandCosts& costs, const BandSchedule& schedule);

// Bands of about `bandBytes` of canvas (or `forcedRows` rows), with each
// band in production held to `bandBudget`; as many at once as `threads`
// can use; smaller and fewer when that would exceed `maxMemory`. When even
// bands of one row, one at a time, would, the schedule's need is above
// maxMemory and the caller refuses.
BandSchedule ChooseBands(const BandCosts& costs, int64_t imageRowBytes, int threads, int64_t forcedRows,
                         int64_t maxMemory);

// The limit a flatten holds its plan to by default: half the machine's
// physical memory.
int64_t DefaultMaxMemory();

// "512 MiB": for messages.
std::string MiB(int64_t bytes);

}  // namespace layerblend::documents

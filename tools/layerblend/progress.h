// What --time reports, and the progress line for long runs.
#pragma once

#include <layerblend/documents/records.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace layerblend::cli {

// "read 1.2 ms, decode 12.3 ms, composite 4.5 ms, encode 6.7 ms, 4 threads, peak memory 12 MiB"; for a
// flatten, "read 1.2 ms, flatten 20.3 ms (threads' time: decode 30.1 ms, composite 8.0 ms, encode 40.2 ms),
// 4 threads, memory need 60 MiB, peak memory 50 MiB"
std::string Summary(const documents::RunTimes& times);

// The process's peak resident memory so far, in bytes.
int64_t PeakResidentBytes();

// "layer 12/40 sky.png", then "row 800/4096", rewritten in place on
// stderr; shown only when stderr is a terminal and the run is long enough
// for a wait to be noticed (many layers, or a large picture to encode).
// Steps may come from several threads.
class Progress {
public:
    // A picture of `pixels` to make; Start tells how many layers it takes.
    explicit Progress(int64_t pixels);
    void Start(int64_t layers);
    ~Progress();
    // One more layer decoded.
    void Layer(const std::string& what);
    // Rows of the picture encoded so far.
    void Rows(int64_t done, int64_t total);
    // Wipes the line (also done on destruction, when a run fails).
    void Finish();

private:
    void Show(const std::string& line);

    std::mutex lock_;
    int64_t pixels_, layers_ = 0, done_ = 0;
    bool shown_ = false, written_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace layerblend::cli

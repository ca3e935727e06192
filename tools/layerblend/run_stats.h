// What --time reports, and the progress line for long runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace layerblend::cli {

// Wall-clock seconds per phase. Work on worker threads counts once, as the
// time its phase took.
struct RunTimes {
    double read = 0;       // stack.xml and every layer's header
    double decode = 0;     // reading and decoding layer pixels (with opacity)
    double composite = 0;
    double encode = 0;     // the PNG, and writing the file
    int threads = 1;
    // "read 1.2 ms, decode 12.3 ms, composite 4.5 ms, encode 6.7 ms, 4 threads, peak memory 12 MiB"
    std::string Summary() const;
};

// The process's peak resident memory so far, in bytes.
int64_t PeakResidentBytes();

// Adds the time from construction to destruction to a total.
class Stopwatch {
public:
    explicit Stopwatch(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~Stopwatch() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

// "layer 12/40 sky.png", then "row 800/4096", rewritten in place on
// stderr; shown only when stderr is a terminal and the run is long enough
// for a wait to be noticed (many layers, or a large picture to encode).
// Steps may come from several threads.
class Progress {
public:
    Progress(int64_t layers, int64_t pixels);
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
    int64_t layers_, done_ = 0;
    bool shown_, written_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace layerblend::cli

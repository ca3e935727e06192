// What --time reports, and the progress line for stacks of many layers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace layerblend::cli {

struct RunTimes {
    double decode = 0, composite = 0, encode = 0;  // seconds
    // "decode 12.3 ms, composite 4.5 ms, encode 6.7 ms"
    std::string Summary() const;
};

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

// "layer 12/40" rewritten in place on stderr; shown only when stderr is a
// terminal and the stack has enough layers for a wait to be noticed.
class Progress {
public:
    explicit Progress(int64_t total);
    ~Progress();
    void Step(const std::string& what);

private:
    int64_t total_, done_ = 0;
    bool shown_;
};

}  // namespace layerblend::cli

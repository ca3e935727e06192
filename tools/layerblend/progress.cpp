/*
 * Formats the timing report and keeps one status line on stderr up to date. Start decides once
 * whether the line is shown; Layer and Rows then count and redraw under the lock through Show, and
 * Finish wipes what was drawn. Layer and Rows read shown_ before taking the lock, so Start has to
 * be done before other threads report.
 */
#include "progress.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace layerblend::cli {

namespace {
constexpr int64_t kProgressFromLayers = 8;
constexpr int64_t kProgressFromPixels = int64_t(1) << 22;  // a 2048 x 2048 picture takes a while to encode
constexpr auto kRowsEvery = std::chrono::milliseconds(100);

std::string Ms(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
    return text;
}
}  // namespace

std::string Summary(const documents::RunTimes& times) {
    const std::string threads = std::to_string(times.threads) + (times.threads == 1 ? " thread" : " threads");
    // Adding half a MiB before the shift rounds to the nearest MiB: 1.5 MiB gives 2, where a plain
    // shift would give 1.
    const std::string peak = "peak memory " + std::to_string((PeakResidentBytes() + (int64_t(1) << 19)) >> 20) + " MiB";
    // A nonzero flatten time selects the longer form, in which the phase times are sums over
    // threads and can exceed the flatten time.
    if (times.flatten > 0)
        return "read " + Ms(times.read) + ", flatten " + Ms(times.flatten) + " (threads' time: decode " +
               Ms(times.decode) + ", composite " + Ms(times.composite) + ", encode " + Ms(times.encode) + "), " +
               threads + ", memory need " + std::to_string((times.memoryNeed + (int64_t(1) << 19)) >> 20) +
               " MiB, " + peak;
    return "read " + Ms(times.read) + ", decode " + Ms(times.decode) + ", composite " + Ms(times.composite) +
           ", encode " + Ms(times.encode) + ", " + threads + ", " + peak;
}

// Gives 0 when the system call fails, so the report still prints.
int64_t PeakResidentBytes() {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return int64_t(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

Progress::Progress(int64_t pixels) : pixels_(pixels) {}

void Progress::Start(int64_t layers) {
    const std::lock_guard<std::mutex> hold(lock_);
    layers_ = layers;
    // Either threshold is enough, 8 layers or 4194304 pixels, but output that is redirected never
    // gets the line.
    shown_ = (layers >= kProgressFromLayers || pixels_ >= kProgressFromPixels) && ::isatty(2);
}

Progress::~Progress() { Finish(); }

void Progress::Finish() {
    const std::lock_guard<std::mutex> hold(lock_);
    // The carriage return goes back to column 0 and the escape sequence erases to the end of the
    // line. Clearing written_ makes a second call, such as the destructor's, do nothing.
    if (shown_ && written_) std::fprintf(stderr, "\r\033[K");
    written_ = false;
}

void Progress::Layer(const std::string& what) {
    if (!shown_) return;
    const std::lock_guard<std::mutex> hold(lock_);
    ++done_;
    Show("layer " + std::to_string(done_) + "/" + std::to_string(layers_) + " " + what);
}

void Progress::Rows(int64_t done, int64_t total) {
    if (!shown_) return;
    const std::lock_guard<std::mutex> hold(lock_);
    const auto now = std::chrono::steady_clock::now();
    // Updates less than 100 ms after the last one are dropped, except the final row, so the count
    // always ends at total/total.
    if (done < total && now - last_ < kRowsEvery) return;
    last_ = now;
    Show("row " + std::to_string(done) + "/" + std::to_string(total));
}

// The caller must hold lock_; taking it here again would deadlock, as std::mutex is not recursive.
void Progress::Show(const std::string& line) {
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    written_ = true;
}

}  // namespace layerblend::cli

/*
 * Formats phase times in milliseconds and counts layers on a stderr line, drawn only on a terminal
 * and for 8 layers or more.
 */
#include "run_stats.h"

#include <unistd.h>

#include <cstdio>

namespace layerblend::cli {

namespace {
constexpr int64_t kProgressFromLayers = 8;

std::string Ms(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
    return text;
}
}  // namespace

std::string RunTimes::Summary() const {
    return "decode " + Ms(decode) + ", composite " + Ms(composite) + ", encode " + Ms(encode);
}

Progress::Progress(int64_t total) : total_(total), shown_(total >= kProgressFromLayers && ::isatty(2)) {}

Progress::~Progress() {
    // Wipes the line only if a step has drawn it, so a run that stops before its first layer
    // writes nothing here.
    if (shown_ && done_ > 0) std::fprintf(stderr, "\r\033[K");
}

void Progress::Step(const std::string& what) {
    ++done_;
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[Klayer %lld/%lld %s", static_cast<long long>(done_), static_cast<long long>(total_),
                 what.c_str());
    std::fflush(stderr);
}

}  // namespace layerblend::cli

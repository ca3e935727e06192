/*
 * Turns a command's arguments into options and positional arguments, and reads the shared options
 * as checked values. The constructor does all the parsing against the command's rules and files
 * each option under its rule's main name, so later lookups use that name and not the alias. The
 * readers then only query the stored text, and check numbers through one strict integer parser.
 * Bad input goes to UsageError with the command's name in front, except in the point parser, which
 * returns false and leaves the message to its caller.
 */
#include "args.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <layerblend/documents/composite.h>

#include "exit_status.h"

namespace layerblend::cli {
namespace {

// Accepts a whole decimal number from lo to hi, both included, and writes out only on success.
// "12x" fails because parsing stops before the end of the text.
bool ParseInteger(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end || errno == ERANGE || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

Args::Args(const std::string& command, const std::vector<std::string>& argv, const std::vector<OptionRule>& rules)
    : command_(command) {
    const std::string hint = " (see " + command + " --help)";
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // A lone "-" is too short to be an option and counts as positional, as does everything
        // after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options are split at '='. "-o=x" is looked up whole and is therefore unknown.
        const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string key = arg.substr(0, eq);
        const OptionRule* rule = nullptr;
        for (const OptionRule& s : rules)
            if (key == s.name || (s.alias && key == s.alias)) rule = &s;
        if (!rule) UsageError(command + ": unknown option '" + key + "'" + hint);
        if (!rule->takesValue) {
            if (eq != std::string::npos) UsageError(command + ": option " + rule->name + " takes no value" + hint);
            values_[rule->name] = "";
        } else if (eq != std::string::npos) {
            values_[rule->name] = arg.substr(eq + 1);
        } else {
            if (i + 1 >= argv.size()) UsageError(command + ": option " + rule->name + " needs a value" + hint);
            // The next argument is taken whatever it looks like, so "--at -3,4" works although the
            // value starts with '-'.
            values_[rule->name] = argv[++i];
        }
        // values_ is overwritten by a repeated option, while all_ gains one more entry.
        all_.emplace(rule->name, values_[rule->name]);
    }
}

std::optional<std::string> Args::Value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Args::ExpectPositional(size_t count, const char* what) const {
    if (positional_.size() != count)
        UsageError(command_ + ": expected " + what + ", got " + std::to_string(positional_.size()) + " argument" +
                   (positional_.size() == 1 ? "" : "s") + " (see " + command_ + " --help)");
}

std::vector<std::string> Args::Values(const std::string& name) const {
    std::vector<std::string> out;
    // A multimap keeps equal keys in the order of insertion, which is the order on the command
    // line.
    for (auto [it, end] = all_.equal_range(name); it != end; ++it) out.push_back(it->second);
    return out;
}

std::string Args::Required(const std::string& name) const {
    auto v = Value(name);
    // An option given with an empty value, as in "--output=", is treated like a missing one.
    if (!v || v->empty()) UsageError(command_ + ": " + name + " is required (see " + command_ + " --help)");
    return *v;
}

Limits Args::ReadLimits() const {
    Limits limits;
    if (auto v = Value("--max-pixels")) {
        int64_t n = 0;
        if (!ParseInteger(*v, 1, kMaxStreamedPixels, n))
            UsageError(command_ + ": --max-pixels '" + *v + "' is not a number from 1 to " +
                       std::to_string(kMaxStreamedPixels));
        limits.maxPixels = n;
    }
    if (auto v = Value("--max-memory")) {
        // MiB, or with a unit: K, M, G or T (powers of 1024).
        std::string digits = *v;
        // A plain number is in MiB, a shift of 20. The unit's place in "KMGT" gives the others: K
        // is 0 and shifts by 10, T is 3 and shifts by 40, so "2G" becomes 2 << 30.
        int shift = 20;
        const std::string units = "KMGT";
        if (!digits.empty() && units.find(char(std::toupper(static_cast<unsigned char>(digits.back())))) != std::string::npos) {
            shift = 10 * (1 + int(units.find(char(std::toupper(static_cast<unsigned char>(digits.back()))))));
            digits.pop_back();
        }
        int64_t n = 0;
        // The bound shrinks as the shift grows, so the shifted result is at most 2^62 and cannot
        // overflow int64_t.
        if (!ParseInteger(digits, 1, (int64_t(1) << (62 - shift)), n))
            UsageError(command_ + ": --max-memory '" + *v + "' is not a size (MiB, or a number followed by K, M, G or T)");
        limits.maxMemory = n << shift;
    }
    return limits;
}

int Args::ReadThreads() const {
    auto v = Value("--threads");
    if (!v) return DefaultThreadCount();
    int64_t n = 0;
    if (!ParseInteger(*v, 1, kMaxThreads, n))
        UsageError(command_ + ": --threads '" + *v + "' is not a number from 1 to " + std::to_string(kMaxThreads));
    return int(n);
}

PngEncodeOptions Args::ReadPngEncoding() const {
    PngEncodeOptions encoding;
    encoding.threads = ReadThreads();
    const std::string compression = Value("--compression").value_or("default");
    // For "default" the level is left as PngEncodeOptions initialises it.
    if (compression == "fast")
        encoding.level = 1;
    else if (compression == "small")
        encoding.level = 9;
    else if (compression != "default")
        UsageError(command_ + ": --compression must be 'fast', 'default' or 'small', not '" + compression + "'");
    return encoding;
}

bool ParsePoint(const std::string& text, int64_t& x, int64_t& y) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    // A second comma fails as trailing text of y. When only y is bad, x has already been written,
    // so callers must not use either after false.
    return ParseInteger(text.substr(0, comma), -kMaxCoordinate, kMaxCoordinate, x) &&
           ParseInteger(text.substr(comma + 1), -kMaxCoordinate, kMaxCoordinate, y);
}

}  // namespace layerblend::cli

// Command-line parsing shared by the commands: options in the forms
// "--name value", "--name=value" and "-o value", flags, positional
// arguments, and the options every command takes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <layerblend/documents/png.h>
#include <layerblend/documents/records.h>

namespace layerblend::cli {

using namespace layerblend::documents;

struct OptionRule {
    const char* name;   // "--output"
    const char* alias;  // "-o", or null
    bool takesValue;
};

class Args {
public:
    // A usage error naming `command` for an unknown option or a missing value.
    Args(const std::string& command, const std::vector<std::string>& argv, const std::vector<OptionRule>& rules);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> Values(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }
    // A usage error unless there are exactly `count` positional arguments.
    void ExpectPositional(size_t count, const char* what) const;
    // The value of an option that must be given.
    std::string Required(const std::string& name) const;
    // --max-pixels and --max-memory (for a command that takes it), or the defaults.
    Limits ReadLimits() const;
    // --threads, or the machine's hardware threads.
    int ReadThreads() const;
    // --compression fast|default|small as a zlib level, with --threads.
    PngEncodeOptions ReadPngEncoding() const;

    const std::string& Command() const { return command_; }

private:
    std::string command_;
    std::map<std::string, std::string> values_;  // the last value of each
    std::multimap<std::string, std::string> all_;
    std::vector<std::string> positional_;
};

// More threads than this would only cost memory and start-up time.
constexpr int kMaxThreads = 1024;

// "12,-3" as two integers within the supported coordinate range.
bool ParsePoint(const std::string& text, int64_t& x, int64_t& y);

}  // namespace layerblend::cli

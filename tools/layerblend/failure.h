// How the tool reports a failed run: one line on stderr and an exit status
// that tells a script what kind of problem it was.
#pragma once

#include <stdexcept>
#include <string>

namespace layerblend::cli {

// Exit statuses, from BSD's sysexits so that scripts can tell them apart.
// (Status 2 is the loader's: the shared library could not be loaded.)
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 64,     // the command line is wrong
    kExitBadInput = 65,  // an input exists but is corrupt, hostile, unsupported or too large
    kExitNoInput = 66,   // an input named on the command line cannot be opened
    kExitLibrary = 70,   // the library refused or failed a call
    kExitOutput = 73,    // the output file cannot be written
};

struct Failure : std::runtime_error {
    Failure(int code, const std::string& line) : std::runtime_error(line), code(code) {}
    int code;
};

[[noreturn]] inline void UsageError(const std::string& line) { throw Failure(kExitUsage, line); }
// `where` names the file (and the entry or layer inside it) the problem is in.
[[noreturn]] inline void InputError(const std::string& where, const std::string& problem) {
    throw Failure(kExitBadInput, where + ": " + problem);
}

}  // namespace layerblend::cli

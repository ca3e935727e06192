// How the tool reports a failed run: one line on stderr and an exit status
// that tells a script what kind of problem it was.
#pragma once

#include <layerblend/documents/records.h>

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

inline int ExitStatusOf(documents::ErrorKind kind) {
    switch (kind) {
        case documents::ErrorKind::Argument: return kExitUsage;
        case documents::ErrorKind::BadInput: return kExitBadInput;
        case documents::ErrorKind::NoInput: return kExitNoInput;
        case documents::ErrorKind::Library: return kExitLibrary;
        case documents::ErrorKind::Output: return kExitOutput;
    }
    return kExitLibrary;
}

[[noreturn]] inline void UsageError(const std::string& line) {
    throw documents::Error(documents::ErrorKind::Argument, line);
}

}  // namespace layerblend::cli

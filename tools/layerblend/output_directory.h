// A directory of output files that appears whole or not at all: the files
// are written into a temporary directory beside the destination, which
// then takes the destination's place in one rename. An existing
// destination is replaced only when it is empty or the output of an
// earlier run (it holds `marker`): never someone's other files.
#pragma once

#include <string>

namespace layerblend::cli {

class OutputDirectory {
public:
    // An Error of kind Output when the destination cannot be used (a file,
    // or a directory that is not an earlier output) or the temporary
    // directory cannot be made.
    OutputDirectory(std::string destination, std::string marker);
    // Removes the temporary directory and what it holds, unless committed.
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    // Where to write a file of the output.
    std::string PathOf(const std::string& name) const { return temp_ + "/" + name; }
    // Puts the directory in the destination's place (the earlier output,
    // if any, is removed afterwards).
    void Commit();

private:
    std::string destination_, marker_, temp_;
    bool committed_ = false;
};

}  // namespace layerblend::cli

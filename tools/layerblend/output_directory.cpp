/*
 * Builds a set of output files out of sight and then puts them in place with a rename. The
 * constructor vets the destination and makes the temporary directory, callers write files there
 * through PathOf, and Commit moves it into place. Without a successful Commit the destructor
 * deletes the temporary directory, so a run that throws midway leaves the destination as it was.
 */
#include "output_directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <layerblend/documents/records.h>

namespace layerblend::cli {
namespace {

using documents::Error;
using documents::ErrorKind;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw Error(ErrorKind::Output, path + ": cannot write (" + what + ")");
}

// The marker is looked for first, since an earlier output is not empty. A directory that cannot be
// listed counts as foreign and is refused.
bool IsEmptyOrEarlierOutput(const std::string& dir, const std::string& marker) {
    std::error_code ec;
    if (std::filesystem::exists(dir + "/" + marker, ec)) return true;
    return std::filesystem::is_empty(dir, ec) && !ec;
}

}  // namespace

// Trailing slashes are dropped because "out/" would otherwise put the temporary directory inside
// the destination instead of beside it.
OutputDirectory::OutputDirectory(std::string destination, std::string marker)
    : destination_(std::move(destination)), marker_(std::move(marker)) {
    if (destination_.empty()) throw Error(ErrorKind::Output, "empty output directory name");
    while (destination_.size() > 1 && destination_.back() == '/') destination_.pop_back();
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused even when it points to a
    // directory.
    if (::lstat(destination_.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) Fail(destination_, "it exists and is not a directory");
        if (!IsEmptyOrEarlierOutput(destination_, marker_))
            Fail(destination_, "it holds files that are not an earlier output (no " + marker_ + "); not replaced");
    }
    // Beside the destination, so that the rename stays within one file system.
    std::string temp = destination_ + ".tmp-XXXXXX";
    if (!::mkdtemp(temp.data())) Fail(destination_, std::string("cannot create a temporary directory: ") + std::strerror(errno));
    temp_ = temp;
}

OutputDirectory::~OutputDirectory() {
    if (committed_ || temp_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(temp_, ec);
}

// With a umask of 022 the directory ends up as 0755. A failed rename throws with committed_ still
// false, which leaves the cleanup to the destructor.
void OutputDirectory::Commit() {
    // The directory mkdtemp makes is private; give it the permissions a
    // new directory would have had.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_.c_str(), 0777 & ~mask);
    struct stat st {};
    if (::lstat(destination_.c_str(), &st) != 0) {
        if (::rename(temp_.c_str(), destination_.c_str()) != 0) Fail(destination_, std::string("rename: ") + std::strerror(errno));
        committed_ = true;
        return;
    }
    // Swap the two in one step, then remove the earlier output.
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_EXCHANGE) != 0)
        Fail(destination_, std::string("rename: ") + std::strerror(errno));
    // After the exchange temp_ names the earlier output. The new one is already in place, so
    // failing to delete the old one is not an error.
    committed_ = true;
    std::error_code ec;
    std::filesystem::remove_all(temp_, ec);
}

}  // namespace layerblend::cli

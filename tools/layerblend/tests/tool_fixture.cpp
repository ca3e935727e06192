/*
 * Runs the built tool as a child process and handles the files that pass between it and the tests.
 * Both runners put the tool's path before the arguments, wait for the child and turn its wait
 * status into a RunResult; one captures through temporary files, the other through a
 * pseudo-terminal. The byte and text helpers share one reader and one writer, which the picture
 * and stack helpers build on. The fixture gives a test its own directory, made before the body
 * runs and removed with everything in it afterwards.
 */
#include "tool_fixture.h"

#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <layerblend/documents/png.h>

extern char** environ;

namespace layerblend::cli::test {

// Output goes to files rather than pipes, so the tool cannot block on a full pipe while waitpid
// waits for it to end. If the spawn fails, the status stays -1 and both texts are empty.
RunResult RunTool(const std::vector<std::string>& args) {
    char outName[] = "/tmp/layerblend-out-XXXXXX";
    char errName[] = "/tmp/layerblend-err-XXXXXX";
    // mkstemp writes the chosen name over the X's, so both names must be writable arrays.
    const int outFd = mkstemp(outName), errFd = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<std::string> all = {LAYERBLEND_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must not change or grow from here until the
    // tool has started.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    // Passing environ hands the tool the test's own environment, including any LAYERBLEND_LIBRARY
    // set there.
    if (posix_spawn(&pid, LAYERBLEND_TOOL, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    // Read by name only after waitpid, when the tool has written everything it will write.
    r.out = ReadText(outName);
    r.err = ReadText(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

RunResult RunToolOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> all = {LAYERBLEND_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    RunResult r;
    int master = -1;
    // argv is complete before the fork, so the child has nothing to do but exec. If that fails,
    // _exit leaves at once with 127, without running the test process's exit handlers or flushing
    // its buffers a second time.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(LAYERBLEND_TOOL, argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    char buffer[4096];
    // Drain the terminal before waiting: a tool that fills the terminal's buffer blocks until
    // someone reads, and waitpid would then never return.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the tool has exited and closed its side
        r.err.append(buffer, size_t(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A file that cannot be opened reads as an empty text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string s = ReadText(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

Image Filled(int32_t w, int32_t h, Pixel32 colour) {
    Image image(w, h);
    for (Pixel32& p : image.pixels) p = colour;
    return image;
}

std::string PsdCase(const std::string& name) { return std::string(LAYERBLEND_PSD_CASES) + "/" + name; }

std::string ExampleStack() { return std::string(LAYERBLEND_SOURCE_DIR) + "/examples/garden.ora"; }

Image LoadPng(const std::string& path) { return DecodePng(ReadBytes(path), path, Limits{}); }

// The ASSERTs return from this function only; the caller carries on after a failure.
void WriteOra(const std::string& path, const std::map<std::string, std::vector<uint8_t>>& files) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> ordered;
    ordered.push_back({"mimetype", {'i', 'm', 'a', 'g', 'e', '/', 'o', 'p', 'e', 'n', 'r', 'a', 's', 't', 'e', 'r'}});
    for (const auto& f : files) ordered.push_back(f);
    for (const auto& [name, bytes] : ordered) {
        // The final 0 leaves the bytes owned by `ordered`: libzip neither copies nor frees them,
        // so `ordered` must outlive zip_close.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);  // the buffers above are read here
}

// An archive that does not open gives an empty map, and an entry that cannot be read to its full
// size is left out.
std::map<std::string, std::vector<uint8_t>> ReadZip(const std::string& path) {
    std::map<std::string, std::vector<uint8_t>> files;
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        std::vector<uint8_t> bytes(size_t(st.size));
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (f && zip_fread(f, bytes.data(), bytes.size()) == zip_int64_t(bytes.size())) files[st.name] = bytes;
        if (f) zip_fclose(f);
    }
    // Closes the archive without writing anything back to it.
    zip_discard(z);
    return files;
}

void ToolTest::SetUp() {
    // mkdtemp fills in the X's and creates the directory, so tests running side by side do not
    // share files.
    char name[] = "/tmp/layerblend-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
}

void ToolTest::TearDown() { std::filesystem::remove_all(dir_); }

std::string ToolTest::MakeStackDir(const std::string& name, const std::string& xml,
                                   const std::map<std::string, Image>& layers) {
    const std::string root = Path(name);
    std::filesystem::create_directories(root);
    WriteText(root + "/stack.xml", xml);
    // A layer name may contain subdirectories, since WriteBytes creates the parents.
    for (const auto& [file, image] : layers) WriteBytes(root + "/" + file, EncodePng(image));
    return root;
}

}  // namespace layerblend::cli::test

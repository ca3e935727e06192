// layerblend: flattens layered pictures with the layerblend library,
// which it loads through its exported boundary like any native host.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"

namespace {

const char kHelp[] = R"(Usage: layerblend COMMAND [ARGS] [options]

Blends and flattens layered pictures with the layerblend library.

Commands:
  flatten STACK -o OUT.png            flatten an OpenRaster file (.ora), a
                                      stack directory or a Photoshop
                                      document (PSD, PSB) into one PNG
  blend MODE BACKDROP.png SOURCE.png -o OUT.png [--at X,Y]
                                      composite two PNGs with one blend mode
  sheet -o modes.png                  render a labelled sheet of all
                                      nineteen blend modes
  info STACK                          list a stack's layers as a table
  extract STACK -o DIR                write each layer (and group) as a PNG
                                      of its own, with DIR/layers.json

"layerblend COMMAND --help" describes a command and its options.

Exit status: 0 success, 64 usage error, 65 bad input (corrupt, hostile,
unsupported or too large), 66 an input cannot be opened, 70 the library
failed a call, 73 the output cannot be written, 2 the library cannot be
loaded. On failure one line on stderr names the file and the problem, and
no output file is written or replaced.

The library is loaded from the path in LAYERBLEND_LIBRARY, or else the one
built beside this tool.
)";

using Command = int (*)(const layerblend::cli::CommandArgs&);

struct Entry {
    const char* name;
    Command run;
};

const Entry kCommands[] = {
    {"flatten", &layerblend::cli::RunFlatten},
    {"blend", &layerblend::cli::RunBlend},
    {"sheet", &layerblend::cli::RunSheet},
    {"info", &layerblend::cli::RunInfo},
    {"extract", &layerblend::cli::RunExtract},
};

}  // namespace

int main(int argc, char** argv) {
    using namespace layerblend::cli;
    // Pictures (decoded layers, canvases) get pages of their own, which go
    // back to the system when a batch of layers is freed. Left to itself,
    // glibc raises this threshold after the first large free and then
    // keeps freed pictures in its heaps, where worker threads' arenas hold
    // on to them: memory would grow with the number of layers.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) UsageError("no command given (see layerblend --help)");
        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        for (const Entry& e : kCommands)
            if (args[0] == e.name) return e.run(CommandArgs(args.begin() + 1, args.end()));
        UsageError("unknown command '" + args[0] + "' (see layerblend --help)");
    } catch (const layerblend::documents::Error& e) {
        // Command-line messages already name the command ("layerblend flatten: ...").
        const bool named = std::strncmp(e.what(), "layerblend ", 11) == 0;
        std::fprintf(stderr, "%s%s\n", named ? "" : "layerblend: ", e.what());
        return ExitStatusOf(e.kind);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "layerblend: out of memory\n");
        return kExitLibrary;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "layerblend: %s\n", e.what());
        return kExitLibrary;
    }
}

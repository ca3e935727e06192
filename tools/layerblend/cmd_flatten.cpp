/*
 * Runs the flatten command: it turns the arguments into a FlattenOptions and a PngEncodeOptions,
 * opens the stack and hands both to FlattenToPng, which writes the output picture. Option values
 * are read and checked before the document is opened, so a bad command line costs no reading of
 * the input. One RunTimes gathers the read time here and the rest inside FlattenToPng through a
 * pointer, and one Progress is driven by callbacks from the same call. Warnings and times go to
 * stderr once the picture is written.
 */
#include <cstdio>
#include <optional>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "progress.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend flatten STACK -o OUT.png [options]

Flattens a layered picture into one PNG of the image's size.

STACK is an OpenRaster file (.ora: a zip holding stack.xml and the layer
PNGs), a directory holding stack.xml and the PNGs it names, or a Photoshop
document (PSD or PSB, RGB or Grayscale at 8 or 16 bits per channel; known
by its content, not its name). Each layer's position, opacity, visibility
and blend mode count; hidden layers are skipped; a group is flattened on
its own first and then composited as one layer with its own mode, mask and
opacity. A Photoshop document's clipping masks, pass-through groups, user
masks, fill opacity, solid colour fills and Invert layers are drawn by the
rules in docs/photoshop.md; what cannot be drawn exactly from the file
(layer effects, other adjustments, gradient and pattern fills...) is
refused, naming the layer. See "layerblend blend --help" for the
composite-op names.

Every layer's size is read from its header first, and a stack beyond the
limits is refused before anything is decoded. The picture is then made
band by band and never held whole: each layer reads only its rows of a
band, the band is composited and its rows are filtered and deflated into
the file while the next bands are read, all on the worker threads. Memory
holds a few bands, whatever the picture's size (--time tells the plan's
need), so documents far larger than memory flatten.

Options:
  -o, --output OUT.png   the picture to write; an existing file is replaced
                         only when the run succeeds
  --threads N            worker threads, default: the machine's hardware
                         threads; 1 runs everything on one thread (the
                         picture is the same whatever N)
  --compression fast|default|small
                         zlib level 1, 6 (the default) or 9 for the PNG:
                         fast writes several times faster and a larger
                         file, small a slightly smaller file more slowly
  --unknown-op=error     refuse a stack with an unsupported composite-op
                         (the default)
  --unknown-op=normal    composite an unsupported composite-op or blend
                         key as svg:src-over (Normal) instead
  --ignore-unsupported   flatten a Photoshop document that uses what the
                         tool cannot draw (layer effects, vector masks,
                         adjustments other than Invert, gradient and
                         pattern fills, knockout, blend-if ranges, mask
                         density or feather, clipping it cannot follow):
                         each is drawn as its refusal says, and one
                         warning per feature is printed; without it such
                         a document is refused
  --merged               write the picture the file stores besides its
                         layers, as the program that saved it drew it
                         (Photoshop's image data, OpenRaster's
                         mergedimage.png); a Photoshop document without
                         layers gives it anyway
  --only PATH            flatten just that layer or group, alone at its
                         place (PATH: names from the image down, as in
                         "Group/Sub/Layer"; "\/" for a '/' in a name)
  --hide PATH, --show PATH
                         hide or show every node PATH names (repeatable;
                         hidden first, then shown, then --only)
  --max-pixels N         the largest picture (width x height) to read or
                         make, default 67108864 (8192 x 8192); it bounds
                         the time a run may take, not its memory
  --max-memory SIZE      the most the plan may hold in memory at once, in
                         MiB or with K, M, G or T; default: half the
                         machine's physical memory. The bands are made
                         thinner and fewer at once to fit; a plan that
                         cannot fit is refused before anything is decoded
  --time                 print the read time, the flatten's wall time and
                         its threads' time decoding, compositing and
                         encoding, the thread count, the plan's memory
                         need and the peak memory on stderr
  -h, --help             show this help
)";

}  // namespace

// Returns kExitOk on each path that returns at all; the usage errors raised here leave as
// exceptions, which the caller turns into an exit status.
int RunFlatten(const CommandArgs& argv) {
    // Each entry gives the long name, the short name or nullptr, and whether a value follows. An
    // option read further down has to be listed here with the matching last field: Value and
    // Values go with true, a bare Has with false.
    const Args args("layerblend flatten", argv,
                    {{"--output", "-o", true}, {"--unknown-op", nullptr, true}, {"--max-pixels", nullptr, true},
                     {"--threads", nullptr, true}, {"--compression", nullptr, true},
                     {"--ignore-unsupported", nullptr, false}, {"--time", nullptr, false}, {"--help", "-h", false},
                     {"--merged", nullptr, false}, {"--only", nullptr, true}, {"--hide", nullptr, true},
                     {"--show", nullptr, true}, {"--max-memory", nullptr, true}});
    // Help comes before the positional and --output checks, so "layerblend flatten --help" works
    // without a STACK or an output.
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    args.ExpectPositional(1, "one STACK");
    const std::string output = args.Required("--output");
    const Limits limits = args.ReadLimits();
    const int threads = args.ReadThreads();
    PngEncodeOptions encoding = args.ReadPngEncoding();
    FlattenOptions flatten;
    flatten.limits = limits;
    flatten.threads = threads;
    // Leaving the option out is the same as giving "error". Only "normal" sets the flag, and any
    // other word throws, so a misspelt value is not silently taken as the default.
    const std::string unknown = args.Value("--unknown-op").value_or("error");
    if (unknown == "normal")
        flatten.unknownOpAsNormal = true;
    else if (unknown != "error")
        UsageError(args.Command() + ": --unknown-op must be 'error' or 'normal', not '" + unknown + "'");
    flatten.ignoreUnsupported = args.Has("--ignore-unsupported");
    flatten.merged = args.Has("--merged");
    // The empty string stands for "no --only", both in FlattenOptions and in the --merged check
    // below, so --only with an empty value passes that check as if it had not been given.
    flatten.only = args.Value("--only").value_or("");
    flatten.hide = args.Values("--hide");
    flatten.show = args.Values("--show");
    // The stored picture is already composited, so there are no separate nodes left to pick or
    // hide. The combination is refused rather than having the selection ignored.
    if (flatten.merged && (!flatten.only.empty() || !flatten.hide.empty() || !flatten.show.empty()))
        UsageError(args.Command() + ": --merged writes the stored picture; it takes no --only, --hide or --show");

    RunTimes times;
    // A reference into args, which lives to the end of the function. Index 0 relies on the
    // ExpectPositional(1, ...) call above.
    const std::string& path = args.Positional()[0];
    // Optional so that the document can be opened inside the timed block and still outlive it; it
    // is filled before the first use below.
    std::optional<Document> document;
    {
        // The stopwatch adds to times.read when the block ends, so the braces decide what counts
        // as reading. Moving the flatten call inside them would count its time twice in the
        // summary.
        Stopwatch t(times.read);
        OpenOptions open;
        open.limits = limits;
        document = Document::Open(path, open);
    }
    Progress progress(document->width() * document->height());
    // These callbacks and the one for rows capture locals by reference, so progress and height
    // must stay alive until FlattenToPng returns. Both are declared before the call and in the
    // same scope.
    flatten.started = [&](int64_t layers) { progress.Start(layers); };
    flatten.layerDecoded = [&](const std::string& layer) { progress.Layer(layer); };
    flatten.times = &times;
    // Copied out once so that the row callback can report rows done against the total, for example
    // 256 of 1024, without going back to the document.
    const int64_t height = document->height();
    encoding.progress = [&](int64_t rows) { progress.Rows(rows, height); };
    // The work happens in this call. If it throws, the lines below are skipped, so neither
    // warnings nor times are printed for a failed run.
    const std::vector<std::string> warnings = FlattenToPng(*document, output, flatten, encoding);
    progress.Finish();
    // Warnings do not change the exit status: a picture flattened with approximations still
    // answers kExitOk, and a script has to read stderr to notice them. They are printed after
    // Finish, so the progress display is closed first.
    for (const std::string& line : warnings) std::fprintf(stderr, "layerblend flatten: %s\n", line.c_str());
    if (args.Has("--time")) std::fprintf(stderr, "layerblend flatten: %s\n", Summary(times).c_str());
    return kExitOk;
}

}  // namespace layerblend::cli

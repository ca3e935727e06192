/*
 * Runs the sheet command: it reads or draws a backdrop and a source, has RenderModeSheet composite
 * them in every blend mode, and writes the resulting picture as a PNG. The three steps share one
 * RunTimes, with decoding timed here, compositing inside RenderModeSheet and encoding in WritePng.
 * Unlike flatten, it holds both inputs and the finished sheet whole in memory.
 */
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "progress.h"
#include "sheet/mode_sheet.h"
#include "sheet/sheet_pictures.h"

namespace layerblend::cli {
namespace {

// The sizes in the text follow from the grid: nineteen modes and the two inputs fill 7 x 3 = 21
// tiles, and 144-pixel tiles give 8 + 7 * 152 = 1072 by 8 + 3 * 170 = 518. A change to the layout
// of the sheet must be repeated here.
const char kHelp[] = R"(Usage: layerblend sheet -o modes.png [options]

Renders a contact sheet of all nineteen blend modes: a grid of 7 x 3
labelled tiles, the backdrop and the source on their own, then the source
composited onto the backdrop with each mode, shown over a checkerboard so
that transparent parts are visible.

The built-in backdrop and source are 144 x 144 pictures drawn in code
(colour gradients and shapes with opaque, half-transparent and transparent
parts); the sheet is then 1072 x 518 pixels. With --backdrop, tiles take
the backdrop's size W x H and the sheet is (8 + 7 (W + 8)) x (8 + 3 (H + 26)).

Options:
  -o, --output modes.png  the picture to write; an existing file is
                          replaced only when the run succeeds
  --backdrop B.png        your own backdrop instead of the built-in one
  --source S.png          your own source instead of the built-in one
  --at X,Y                place the source's top-left corner at column X,
                          row Y of the backdrop; default 0,0
  --max-pixels N          the largest picture to decode or create,
                          default 67108864
  --time                  print decode, composite and encode times on stderr
  -h, --help              show this help
)";

}  // namespace

int RunSheet(const CommandArgs& argv) {
    const Args args("layerblend sheet", argv,
                    {{"--output", "-o", true}, {"--backdrop", nullptr, true}, {"--source", nullptr, true},
                     {"--at", nullptr, true}, {"--max-pixels", nullptr, true}, {"--time", nullptr, false},
                     {"--help", "-h", false}});
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    args.ExpectPositional(0, "no arguments besides options");
    const std::string output = args.Required("--output");
    const Limits limits = args.ReadLimits();
    // Without --at both stay 0, which puts the source at the backdrop's top-left corner.
    int64_t x = 0, y = 0;
    if (auto at = args.Value("--at"))
        if (!ParsePoint(*at, x, y)) UsageError(args.Command() + ": --at '" + *at + "' is not X,Y (two integers)");

    RunTimes times;
    Image backdrop, source;
    {
        // Covers both pictures, whether read or drawn in code, so built-in pictures also count as
        // decode time. The images are declared outside the block because they are needed after the
        // stopwatch stops.
        Stopwatch t(times.decode);
        backdrop = args.Has("--backdrop") ? ReadPng(args.Required("--backdrop"), limits) : BuiltInBackdrop();
        source = args.Has("--source") ? ReadPng(args.Required("--source"), limits) : BuiltInSource();
    }
    // The limits go along because the sheet is larger than its inputs: a backdrop within
    // --max-pixels can still ask for a sheet beyond it.
    const Image sheet = RenderModeSheet(backdrop, source, x, y, limits, times);
    WritePng(output, sheet, times.encode);
    if (args.Has("--time")) std::fprintf(stderr, "layerblend sheet: %s\n", Summary(times).c_str());
    return kExitOk;
}

}  // namespace layerblend::cli

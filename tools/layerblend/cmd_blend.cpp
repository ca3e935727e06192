/*
 * Blends one picture onto another and writes the result as a PNG. The arguments, limits, mode and
 * offset are all checked before a file is read, so a usage error costs no decoding. Both pictures
 * are then decoded under the same limits, composited as a stack of two layers, and written last.
 * Each stage adds to a shared set of times, which is printed only on request.
 */
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "progress.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend blend MODE BACKDROP.png SOURCE.png -o OUT.png [options]

Composites SOURCE onto BACKDROP with one blend mode: a stack of two
layers, the backdrop at the bottom with Normal, the source on top with
MODE. The output has the backdrop's size; the parts of the source outside
it are cut off.

MODE is a composite-op name or the mode's own name, in any case and with
or without '-' (svg:color-dodge, ColorDodge, color-dodge):
)";

const char kHelpOptions[] = R"(
Options:
  -o, --output OUT.png   the picture to write; an existing file is replaced
                         only when the run succeeds
  --at X,Y               place the source's top-left corner at column X,
                         row Y of the backdrop (rows counted from the top);
                         default 0,0
  --max-pixels N         the largest picture to decode, default 67108864
  --time                 print decode, composite and encode times on stderr
  -h, --help             show this help
)";

}  // namespace

int RunBlend(const CommandArgs& argv) {
    const Args args("layerblend blend", argv,
                    {{"--output", "-o", true}, {"--at", nullptr, true}, {"--max-pixels", nullptr, true},
                     {"--time", nullptr, false}, {"--help", "-h", false}});
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        // The list comes from the mode table and is printed between the two halves of the help, so
        // a new mode shows up without editing the text.
        for (const BlendOp& op : kBlendOps) std::printf("  %-22s %s\n", op.opName, op.name);
        std::fputs(kHelpOptions, stdout);
        return kExitOk;
    }
    args.ExpectPositional(3, "MODE BACKDROP.png SOURCE.png");
    const std::string output = args.Required("--output");
    const Limits limits = args.ReadLimits();
    const std::optional<int32_t> mode = ModeFromUserName(args.Positional()[0]);
    if (!mode)
        UsageError(args.Command() + ": unknown blend mode '" + args.Positional()[0] + "'; supported: " +
                   SupportedOpNames());
    int64_t x = 0, y = 0;
    if (auto at = args.Value("--at"))
        if (!ParsePoint(*at, x, y)) UsageError(args.Command() + ": --at '" + *at + "' is not X,Y (two integers)");

    RunTimes times;
    Image backdrop, source;
    {
        // The braces bound the stopwatch's life, so this time covers the two reads and nothing
        // else.
        Stopwatch t(times.decode);
        backdrop = ReadPng(args.Positional()[1], limits);
        source = ReadPng(args.Positional()[2], limits);
    }
    Image result;
    {
        Stopwatch t(times.composite);
        // The canvas is the backdrop's own rectangle, and layers are listed from the bottom up.
        // With --at 10,-5 the source starts at column 10, five rows above the top edge, and those
        // rows are cut off.
        result = CompositeUpright({0, 0, backdrop.width, backdrop.height},
                                  {{&backdrop, 0, 0, LAYERBLEND_Normal}, {&source, x, y, *mode}}, limits);
    }
    WritePng(output, result, times.encode);
    if (args.Has("--time")) std::fprintf(stderr, "layerblend blend: %s\n", Summary(times).c_str());
    return kExitOk;
}

}  // namespace layerblend::cli

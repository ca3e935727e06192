#include <cstdio>

#include "args.h"
#include "commands.h"
#include "failure.h"
#include "flatten.h"
#include "png_layer_pixels.h"
#include "psd_groups.h"
#include "psd_pixels.h"
#include "stack_xml.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend flatten STACK -o OUT.png [options]

Flattens a layered picture into one PNG of the image's size.

STACK is an OpenRaster file (.ora: a zip holding stack.xml and the layer
PNGs), a directory holding stack.xml and the PNGs it names, or a Photoshop
document (PSD or PSB, RGB at 8 bits per channel; known by its content, not
its name). Each layer's position, opacity, visibility and blend mode
count; hidden layers are skipped; a group is flattened on its own first and
then composited as one layer with its own mode and opacity (a Photoshop
pass-through group at full opacity composites its layers straight into
its parent instead). A Photoshop layer's user mask scales its alpha. See
"layerblend blend --help" for the composite-op names.

Options:
  -o, --output OUT.png   the picture to write; an existing file is replaced
                         only when the run succeeds
  --unknown-op=error     refuse a stack with an unsupported composite-op
                         (the default)
  --unknown-op=normal    composite an unsupported composite-op or blend
                         key as svg:src-over (Normal) instead
  --ignore-unsupported   flatten a Photoshop document that uses what the
                         tool cannot draw (clipping masks, vector masks,
                         layer effects, adjustment and fill layers,
                         knockout, fill opacity, blend-if ranges, masks on
                         groups, mask density or feather): layers are drawn
                         without the feature, adjustment layers left out,
                         and one warning per feature is printed; without
                         it such a document is refused
  --max-pixels N         the largest picture (width x height) to decode or
                         create, default 67108864 (8192 x 8192); all layers
                         together may hold 4 x N decoded pixels
  --time                 print decode, composite and encode times on stderr
  -h, --help             show this help
)";

}  // namespace

int RunFlatten(const CommandArgs& argv) {
    const Args args("layerblend flatten", argv,
                    {{"--output", "-o", true}, {"--unknown-op", nullptr, true}, {"--max-pixels", nullptr, true},
                     {"--ignore-unsupported", nullptr, false}, {"--time", nullptr, false},
                     {"--help", "-h", false}});
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    args.ExpectPositional(1, "one STACK");
    const std::string output = args.Required("--output");
    const Limits limits = args.ReadLimits();
    StackXmlOptions options;
    const std::string unknown = args.Value("--unknown-op").value_or("error");
    if (unknown == "normal")
        options.unknownOpAsNormal = true;
    else if (unknown != "error")
        UsageError(args.Command() + ": --unknown-op must be 'error' or 'normal', not '" + unknown + "'");

    RunTimes times;
    FlattenOptions flatten;
    flatten.limits = limits;
    const std::string& path = args.Positional()[0];
    if (LooksLikePsd(path)) {
        PsdDocument doc;
        {
            Stopwatch t(times.decode);
            doc = ReadPsd(path, limits);
        }
        PsdStackOptions psd;
        psd.unknownKeyAsNormal = options.unknownOpAsNormal;
        psd.ignoreUnsupported = args.Has("--ignore-unsupported");
        PsdIgnored ignored;
        const Stack stack = BuildPsdStack(doc, psd, &ignored);
        PsdLayerPixels pixels(doc);
        WritePng(output, FlattenStack(stack, pixels, flatten, times), times.encode);
        for (const std::string& line : IgnoredWarnings(doc, ignored))
            std::fprintf(stderr, "layerblend flatten: %s\n", line.c_str());
    } else {
        std::unique_ptr<StackSource> source = OpenStackSource(path);
        Stack stack;
        {
            Stopwatch t(times.decode);
            stack = ParseStackXml(source->Read("stack.xml", kMaxTextBytes), source->Describe("stack.xml"), options);
        }
        PngLayerPixels pixels(*source, limits);
        WritePng(output, FlattenStack(stack, pixels, flatten, times), times.encode);
    }
    if (args.Has("--time")) std::fprintf(stderr, "layerblend flatten: %s\n", times.Summary().c_str());
    return kExitOk;
}

}  // namespace layerblend::cli

#include <cstdio>

#include "args.h"
#include "commands.h"
#include "failure.h"
#include "flatten.h"
#include "png_layer_pixels.h"
#include "stack_xml.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend flatten STACK -o OUT.png [options]

Flattens a layered picture into one PNG of the image's size.

STACK is an OpenRaster file (.ora: a zip holding stack.xml and the layer
PNGs) or a directory holding stack.xml and the PNGs it names. Each layer's
src, x, y, opacity, visibility and composite-op count; hidden layers are
skipped; a nested stack (a group) is flattened on its own first and then
composited as one layer with its own composite-op and opacity. See
"layerblend blend --help" for the composite-op names.

Options:
  -o, --output OUT.png   the picture to write; an existing file is replaced
                         only when the run succeeds
  --unknown-op=error     refuse a stack with an unsupported composite-op
                         (the default)
  --unknown-op=normal    composite an unsupported composite-op as
                         svg:src-over instead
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
                     {"--time", nullptr, false}, {"--help", "-h", false}});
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
    const std::string& path = args.Positional()[0];
    std::unique_ptr<StackSource> source = OpenStackSource(path);
    Stack stack;
    {
        Stopwatch t(times.decode);
        stack = ParseStackXml(source->Read("stack.xml", kMaxTextBytes), source->Describe("stack.xml"), options);
    }
    PngLayerPixels layers(*source, limits);
    FlattenOptions flatten;
    flatten.limits = limits;
    const Image image = FlattenStack(stack, layers, flatten, times);
    WritePng(output, image, times.encode);
    if (args.Has("--time")) std::fprintf(stderr, "layerblend flatten: %s\n", times.Summary().c_str());
    return kExitOk;
}

}  // namespace layerblend::cli

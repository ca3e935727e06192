/*
 * Writes the layers of a layered picture as separate PNGs, with a JSON list of the whole layer
 * tree. The tree is walked once to record each node's names and visibility, then the extraction
 * hands over images one by one, and each one written is recorded. A last walk joins both records
 * into the list. Both maps use node addresses as keys, so the one tree must stay in place,
 * uncopied, throughout. All output goes into a temporary directory that is committed only at the
 * end.
 */
#include <cstdio>
#include <map>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "output_directory.h"
#include "text/file_names.h"
#include "text/json_writer.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend extract STACK -o DIR [options]

Writes each visible layer of a layered picture (an OpenRaster file or
directory, or a Photoshop document) as a PNG of its own, cut to its pixels
whose alpha is not 0, its mask applied and its opacity not; and
DIR/layers.json, which lists every layer and group, the topmost first:
its path of names ("Group/Sub/Layer"), kind, rectangle in the image (of
its PNG when it has one, else as the file states it), mode, opacity,
fill opacity, visibility (its own and its groups'), clipping, and its
PNG's file name (null when none was written: hidden, or no pixels).

File names come from the paths, each name made safe for any file system
('/', '\', ':', '*', '?', '"', '<', '>', '|' and control characters become
'_'), the names joined by "--", and a number added where two would be the
same (ignoring case). DIR appears whole or not at all: the files go to a
temporary directory beside it, renamed into place only when all are
written. An existing DIR is replaced only when it is empty or holds an
earlier extract (a layers.json); a failed run leaves it as it was.

Options:
  -o, --output DIR       the directory to write
  --groups               also write each visible group, its layers
                         flattened on their own (its mask applied, not its
                         opacity)
  --threads N            worker threads for the groups, default: the
                         machine's hardware threads
  --compression fast|default|small
                         zlib level 1, 6 or 9 for the PNGs
  --unknown-op=normal    composite an unknown mode as Normal in a group
  --ignore-unsupported   flatten a group that uses what the tool cannot
                         draw, as flatten does
  --max-pixels N         the largest picture to decode, default 67108864
  -h, --help             show this help
)";

// What was written for one node. Its rectangle replaces the node's own in the list, because the
// PNG is cut to its visible pixels.
struct Written {
    std::string file;
    int64_t x = 0, y = 0, width = 0, height = 0;
};

// The names of every node from the image down, and whether it shows.
void Names(const Node& group, std::vector<std::string> above, bool shown,
           std::map<const Node*, std::pair<std::vector<std::string>, bool>>& into) {
    for (const Node& node : group.children) {
        // Each child gets its own copy of the names above it, so siblings do not see each other's.
        std::vector<std::string> names = above;
        names.push_back(node.name);
        // A node shows only if every group above it does too: a visible layer in a hidden group is
        // stored as false.
        into[&node] = {names, shown && node.visible};
        if (node.isGroup) Names(node, names, shown && node.visible, into);
    }
}

// Writes one object of the list. A null written means that the node has no PNG, and the rectangle
// then comes from the node itself; a group in that case has a position but null for width and
// height.
void Entry(JsonWriter& json, const Node& node, bool shown, const Written* written) {
    json.BeginObject();
    json.Key("path");
    json.String(node.path);
    json.Key("kind");
    json.String(NodeKindName(node.kind));
    json.Key("x");
    json.Number(written ? written->x : node.x);
    json.Key("y");
    json.Number(written ? written->y : node.y);
    json.Key("width");
    if (written)
        json.Number(written->width);
    else if (node.isGroup)
        json.Null();
    else
        json.Number(node.width);
    json.Key("height");
    if (written)
        json.Number(written->height);
    else if (node.isGroup)
        json.Null();
    else
        json.Number(node.height);
    json.Key("mode");
    // Pass-through is tested first, and the mode table is consulted only when the mode is known.
    // The op field below keeps the name as the node holds it, so an unknown mode can still be
    // identified.
    json.String(node.passThrough ? "PassThrough" : node.opKnown ? OpOfMode(node.mode).name : "");
    json.Key("op");
    json.String(node.op);
    json.Key("opacity");
    json.Number(node.opacity);
    json.Key("fill");
    json.Number(node.fill);
    json.Key("visible");
    // This is the combined visibility from the first walk, not the node's own flag.
    json.Bool(shown);
    json.Key("clipped");
    json.Bool(node.clipped);
    json.Key("file");
    if (written)
        json.String(written->file);
    else
        json.Null();
    json.EndObject();
}

void Entries(JsonWriter& json, const Node& group,
             const std::map<const Node*, std::pair<std::vector<std::string>, bool>>& names,
             const std::map<const Node*, Written>& written) {
    // Children are stored from the bottom up, so walking backwards puts the topmost first. The
    // list is flat: a group's entry is followed directly by those of its children.
    for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
        const auto found = written.find(&*it);
        // The node's address is the key used in the first walk, which visited every node of this
        // tree, so at() finds it. Only nodes with a PNG are in written.
        Entry(json, *it, names.at(&*it).second, found == written.end() ? nullptr : &found->second);
        if (it->isGroup) Entries(json, *it, names, written);
    }
}

// Inside the temporary directory: it is renamed into place only whole.
void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed first, even after a short write, and the result of closing counts because
    // buffered data may fail to reach the disk only then.
    if ((f && std::fclose(f) != 0) || !ok) throw Error(ErrorKind::Output, path + ": cannot write");
}

}  // namespace

int RunExtract(const CommandArgs& argv) {
    const Args args("layerblend extract", argv,
                    {{"--output", "-o", true}, {"--groups", nullptr, false}, {"--threads", nullptr, true},
                     {"--compression", nullptr, true}, {"--unknown-op", nullptr, true},
                     {"--ignore-unsupported", nullptr, false}, {"--max-pixels", nullptr, true},
                     {"--help", "-h", false}});
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    args.ExpectPositional(1, "one STACK");
    const std::string output = args.Required("--output");
    ExtractOptions extract;
    extract.limits = args.ReadLimits();
    extract.threads = args.ReadThreads();
    extract.groups = args.Has("--groups");
    extract.ignoreUnsupported = args.Has("--ignore-unsupported");
    // Without the option an unknown mode is an error, which can also be asked for by name.
    const std::string unknown = args.Value("--unknown-op").value_or("error");
    if (unknown != "error" && unknown != "normal")
        UsageError(args.Command() + ": --unknown-op must be 'error' or 'normal', not '" + unknown + "'");
    extract.unknownOpAsNormal = unknown == "normal";
    PngEncodeOptions encoding = args.ReadPngEncoding();

    OpenOptions open;
    open.limits = extract.limits;
    const Document document = Document::Open(args.Positional()[0], open);
    // Kept in a local for the whole run: the maps below hold addresses of its nodes, and Extract
    // gets this same tree so that the nodes it reports can be looked up.
    const Node tree = document.Tree();
    std::map<const Node*, std::pair<std::vector<std::string>, bool>> names;
    Names(tree, {}, true, names);

    const std::string marker = "layers.json";
    OutputDirectory dir(output, marker);
    // The list's own name is taken from the start, so no picture can be given it.
    UniqueNames files({marker});
    std::map<const Node*, Written> written;
    Extract(document, tree, extract, [&](const Extracted& e) {
        // An image without pixels gets no file and no record, so its entry in the list has null as
        // its file.
        if (e.image.pixels.empty()) return;
        Written w{files.Take(SafeFileStem(names.at(e.node).first), ".png"), e.x, e.y, e.image.width, e.image.height};
        documents::WritePng(dir.PathOf(w.file), e.image, encoding);
        // Recorded only after the PNG is written, so the list cannot name a file whose writing
        // failed.
        written[e.node] = w;
    });
    JsonWriter json;
    json.BeginObject();
    json.Key("width");
    json.Number(document.width());
    json.Key("height");
    json.Number(document.height());
    json.Key("layers");
    json.BeginArray();
    Entries(json, tree, names, written);
    json.EndArray();
    json.EndObject();
    const std::string text = json.Text();
    // The list is written after all the pictures, since only then are their names and rectangles
    // known.
    WriteText(dir.PathOf(marker), text);
    // Has to be the last step: an exception anywhere before it leaves the run uncommitted, with
    // the output directory not yet replaced.
    dir.Commit();
    return kExitOk;
}

}  // namespace layerblend::cli

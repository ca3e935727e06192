// A layered document: an OpenRaster stack (a .ora zip, or a directory
// holding stack.xml and its PNGs) or a Photoshop document (PSD or PSB),
// opened, listed as a tree of groups and layers, and flattened into one
// picture with the blend library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <layerblend/documents/node.h>
#include <layerblend/documents/png.h>
#include <layerblend/documents/records.h>

namespace layerblend::documents {

enum class Format { OpenRaster, Photoshop };

struct OpenOptions {
    Limits limits;  // a Photoshop file above what these allow is refused from its size
};

class Document {
public:
    // Opens a file. Its content decides the format: a Photoshop document
    // starts with "8BPS" whatever its name; anything else is an OpenRaster
    // zip, and a directory is a stack directory. Errors: NoInput when the
    // path cannot be opened, BadInput when the document is malformed.
    static Document Open(const std::string& path, const OpenOptions& options = {});
    // The same for a file held in memory (not a directory); `name` names it
    // in errors.
    static Document FromBytes(std::vector<uint8_t> bytes, const std::string& name, const OpenOptions& options = {});

    Format format() const;
    const std::string& path() const;
    int64_t width() const;
    int64_t height() const;
    // "RGB", "Grayscale", "CMYK"... and the bits per channel (an OpenRaster
    // stack is RGB at 8). Flatten draws RGB and Grayscale at 8 or 16 bits;
    // the tree of any document can be listed.
    std::string colourMode() const;
    int depth() const;
    bool drawable() const;

    // The whole tree, the image itself as the root group; every layer's
    // size is read from its header and nothing is decoded. A layer larger
    // than the limits the document was opened with is an error (open with
    // kLibraryMaxPixels to list any document).
    Node Tree() const;
    // A layer's pixels as the flatten takes them: straight 8-bit RGBA, rows
    // from the top, at the layer's own size, its mask applied to alpha and
    // the zero word wherever alpha is 0; no opacity applied. A solid fill
    // without pixels of its own gives its colour over its size; an
    // adjustment layer, an empty picture.
    Image Pixels(const Node& layer, const Limits& limits = {}) const;
    // A node's mask values (node.mask must be set): width x height bytes,
    // rows from the top, over node.mask's rectangle.
    std::vector<uint8_t> MaskValues(const Node& node, const Limits& limits = {}) const;

    // The picture the file stores besides its layers, drawn by the program
    // that wrote it (effects and adjustments included): a Photoshop
    // document's image data, an OpenRaster file's mergedimage.png.
    struct StoredPictureInfo {
        bool present = false;
        std::string form;   // "RLE", "raw", "ZIP", "PNG"
        int64_t bytes = 0;  // as stored
    };
    StoredPictureInfo storedPicture() const;
    // That picture, the image's size, as straight 8-bit RGBA.
    Image StoredPicture(const Limits& limits = {}) const;

    // What the library keeps of an open document (opaque here). Copies of
    // a Document share it; it lives as long as any of them.
    struct State;
    const State& state() const { return *state_; }

private:
    explicit Document(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

struct FlattenOptions {
    Limits limits;
    int threads = 0;                 // worker threads; 0 the machine's hardware threads, 1 the calling thread only
    bool unknownOpAsNormal = false;  // else an unsupported composite-op or blend key refuses the document
    bool ignoreUnsupported = false;  // else a Photoshop feature that cannot be drawn refuses the document
    // The picture the file stores (Document::StoredPicture) instead of the
    // layers; a Photoshop document without layer records gives it anyway.
    bool merged = false;
    // Visibility changes, by node path ("Group/Sub/Layer", a '\' before a
    // '/' or '\' inside a name), applied in this order: every node each of
    // `hide` names hidden, every node each of `show` names shown, and with
    // `only`, the one node it names drawn alone at its place (shown, and
    // unclipped). A path that names nothing is an Argument error.
    std::vector<std::string> hide, show;
    std::string only;
    // Optional progress: the number of visible layers to decode, before
    // any is; then each layer's file or name as it is decoded (from worker
    // threads).
    std::function<void(int64_t layers)> started;
    std::function<void(const std::string& layer)> layerDecoded;
    RunTimes* times = nullptr;  // optional: the times and the plan's memory need are added here
    // Rows per band; 0 lets the plan choose (the picture is the same for
    // any; tests and measurements set it).
    int64_t bandRows = 0;
};

struct Flattened {
    Image image;                        // the image's size, rows from the top
    // One line per thing drawn otherwise than the file means: a feature
    // left out under ignoreUnsupported, an unknown mode drawn as Normal,
    // 16-bit channels converted to 8 bits.
    std::vector<std::string> warnings;
};

// The document flattened into one picture of the image's size, held in
// memory (so the image must fit the library's canvas). The bytes are the
// same for every thread count.
Flattened Flatten(const Document& document, const FlattenOptions& options = {});

// The document flattened straight into a PNG file, band by band: the
// picture is never held whole, only a few bands of rows, so a document far
// larger than memory flattens in a few hundred MiB, and its layers and the
// PNG's pieces are decoded and deflated on the same threads at once. The
// file is EncodePng's for the picture Flatten gives, written atomically as
// WritePng writes; only `encoding`'s level and piece size count (the
// flatten's threads do the work), and its progress is told from those
// threads, one call at a time. A picture is refused above
// options.limits.maxPixels (which now bounds the time it takes), and the
// plan above options.limits.maxMemory, before anything is decoded. Returns
// the warnings.
std::vector<std::string> FlattenToPng(const Document& document, const std::string& path,
                                      const FlattenOptions& options = {}, const PngEncodeOptions& encoding = {});

struct ExtractOptions {
    Limits limits;
    int threads = 0;                 // for flattening groups; 0 the machine's hardware threads
    bool groups = false;             // each visible group too, flattened on its own
    bool unknownOpAsNormal = false;  // as in FlattenOptions, for the groups
    bool ignoreUnsupported = false;
};

// One layer or group of an extract: its pixels cut to those whose alpha
// is not 0, and where they lie in the image.
struct Extracted {
    const Node* node = nullptr;  // in the tree handed to Extract
    Image image;                 // no pixels: nothing of it shows
    int64_t x = 0, y = 0;
};

// Every visible layer with pixels of its own (its own flag and its
// groups' all visible), as Document::Pixels gives it (its mask applied, no
// opacity); with `groups`, every visible group too, its members flattened
// onto an empty canvas, its mask applied, no opacity. `tree` is
// Document::Tree of the same document; `each` is called on the calling
// thread, in the tree's listing order (each group before its contents, the
// topmost first). Errors as Flatten's.
void Extract(const Document& document, const Node& tree, const ExtractOptions& options,
             const std::function<void(const Extracted&)>& each);

}  // namespace layerblend::documents

// Bad, hostile and malformed input and command lines: each gives its exit
// status and a one-line message naming the problem, and never leaves an
// output file (nor replaces an existing one).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <layerblend/documents/png.h>
#include "tool_fixture.h"

namespace layerblend::cli::test {
namespace {

const Pixel32 kGrey{128, 128, 128, 255};

// The whole document for a 4 x 4 image with one layer. Both strings go in unescaped, so `extra`
// can carry further attributes, and a quote inside either must be meant as XML.
std::string OneLayerXml(const std::string& src, const std::string& extra = "") {
    return R"(<image w="4" h="4"><stack><layer src=")" + src + "\" " + extra + "/></stack></image>";
}

// PNG stores its integers with the highest byte first: 20000 (0x4e20) becomes 00 00 4e 20. The
// caller sees to it that four bytes exist from `at` on.
void PutBig32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A valid PNG whose header states w x h (with a correct CRC) but which
// holds the pixels of a 1 x 1 picture: only a decoder that trusts the
// header before checking sizes would allocate for it.
std::vector<uint8_t> PngClaiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> png = EncodePng(Filled(1, 1, kGrey));
    // A PNG opens with an 8-byte signature, then the IHDR chunk: length at 8, type at 12, width at
    // 16, height at 20 and CRC at 29.
    PutBig32(png, 16, w);
    PutBig32(png, 20, h);
    // The CRC covers the chunk's type and its 13 data bytes, 17 in all from offset 12, but not its
    // length. It is computed after both sizes are in place; otherwise a decoder would reject the
    // checksum before the stated size mattered.
    PutBig32(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

// One row of the table below. The setup is a function rather than ready data because the scratch
// directory exists only once a test is running. The name doubles as the test's name, so it must be
// unique and made of letters and digits.
struct Case {
    const char* name;
    // Makes the input in the scratch directory and answers the arguments
    // before "-o OUT" (always appended).
    std::function<std::vector<std::string>(ToolTest&, const std::string& dir)> make;
    // The statuses follow sysexits.h: 64 for a wrong command line, 65 for bad input data, 66 for
    // an input that cannot be opened.
    int status;
    const char* message;  // a part of the one-line message
};

// googletest finds this overload by the argument's type and uses it when it reports a parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The setup functions get a ToolTest& and are no members of the fixture, so those that build a
// stack directory cast it to this class and call Dir. The cast holds because the one caller, the
// TEST_P body, passes an object derived from this class.
class BadInputTest : public ToolTest, public ::testing::WithParamInterface<Case> {
public:
    // Accessible to the table's setup functions.
    std::string Dir(const std::string& name, const std::string& xml, const std::map<std::string, Image>& layers) {
        return MakeStackDir(name, xml, layers);
    }
};

std::string Flat(BadInputTest& t, const std::string& xml, const std::map<std::string, Image>& layers) {
    return t.Dir("stack", xml, layers);
}

// Builds the arguments only; the test body adds the output option and runs the tool.
std::vector<std::string> Flatten(const std::string& path) { return {"flatten", path}; }

// Reads the file anew on each call, so a case can damage its bytes without touching the example on
// disk.
std::vector<uint8_t> Example() { return ReadBytes(ExampleStack()); }

// PsdBad("cmyk") stands for flattening bad/cmyk.psd among the PSD cases.
std::vector<std::string> PsdBad(const std::string& name) { return Flatten(PsdCase("bad/" + name + ".psd")); }

// Messages are matched as substrings, so a row gives just the tail of a path, because the scratch
// directory in front of it varies. Figures such as 67108864 are kDefaultMaxPixels, 8192 x 8192,
// and change with it. A row should be wrong in one way only, or the message would depend on which
// check comes first; where that order is itself the point, the row has a second defect on purpose.
const Case kCases[] = {
    // Archives.
    {"TruncatedZip", [](ToolTest&, const std::string& d) {
         std::vector<uint8_t> b = Example();
         // A zip keeps its directory of entries at the end, so the first half has local data but
         // nothing to list it.
         b.resize(b.size() / 2);
         WriteBytes(d + "/cut.ora", b);
         return Flatten(d + "/cut.ora");
     }, 65, "not a valid OpenRaster (zip) file"},
    {"NotAZip", [](ToolTest&, const std::string& d) {
         WriteText(d + "/junk.ora", std::string(3000, 'x'));
         return Flatten(d + "/junk.ora");
     }, 65, "not a valid OpenRaster (zip) file"},
    {"CorruptZipEntry", [](ToolTest&, const std::string& d) {
         // Bytes in the middle of a stored layer PNG: the PNG's own checksum
         // fails, or else the entry's CRC, whichever is read first.
         std::vector<uint8_t> b = Example();
         const std::string text(b.begin(), b.end());
         // A zip holds file names uncompressed, so the raw bytes can be searched for one. The 200
         // bytes carry the damage past the name itself.
         const size_t at = text.find("data/hills.png") + 200;
         // Xor with a nonzero value changes each of the 16 bytes whatever it held, where writing a
         // fixed value might leave some as they were.
         for (size_t i = at; i < at + 16; ++i) b[i] ^= 0x5a;
         WriteBytes(d + "/bad.ora", b);
         return Flatten(d + "/bad.ora");
     }, 65, "bad.ora:data/hills.png: corrupt"},
    {"ZipWithoutStackXml", [](ToolTest&, const std::string& d) {
         // The archive itself is sound and holds a valid picture, so the missing description is
         // all that can fail.
         WriteOra(d + "/empty.ora", {{"data/a.png", EncodePng(Filled(1, 1, kGrey))}});
         return Flatten(d + "/empty.ora");
     }, 65, "empty.ora:stack.xml: no such file in the archive"},
    {"ZipEntryLargerThanAllowed", [](ToolTest&, const std::string& d) {
         // 2 MB of zeros deflate to a few KB; refused from the stated size.
         const std::string xml = OneLayerXml("a.png");
         // The entry is 2097152 bytes. With --max-pixels 1000, Limits::MaxFileBytes gives 1000 * 8
         // + 1048576 = 1056576, which is less; at the default limit the same entry would pass this
         // check.
         WriteOra(d + "/bomb.ora", {{"stack.xml", std::vector<uint8_t>(xml.begin(), xml.end())},
                                    {"a.png", std::vector<uint8_t>(2 << 20, 0)}});
         return std::vector<std::string>{"flatten", d + "/bomb.ora", "--max-pixels", "1000"};
     }, 65, "bytes is larger than the limit"},
    {"ZipSrcWithDotDot", [](ToolTest&, const std::string& d) {
         // The first '..' only undoes "data"; the second climbs above the archive's root. No such
         // entry is written, so the message also shows that the name is judged before it is looked
         // up.
         const std::string xml = OneLayerXml("data/../../a.png");
         WriteOra(d + "/up.ora", {{"stack.xml", std::vector<uint8_t>(xml.begin(), xml.end())}});
         return Flatten(d + "/up.ora");
     }, 65, "file name with '..' leaves the stack"},
    // Directories.
    {"DirectoryWithoutStackXml", [](ToolTest& t, const std::string& d) {
         // The directory counterpart of ZipWithoutStackXml; the message speaks of the stack
         // instead of the archive.
         WriteBytes(d + "/nostack/a.png", EncodePng(Filled(1, 1, kGrey)));
         return Flatten(d + "/nostack");
     }, 65, "nostack/stack.xml: no such file in the stack"},
    {"MissingLayerFile", [](ToolTest& t, const std::string&) {
         // The empty map leaves stack.xml alone in the directory, with no picture for its layer.
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("gone.png"), {}));
     }, 65, "stack/gone.png: no such file in the stack"},
    {"AbsoluteSrc", [](ToolTest& t, const std::string&) {
         // This file commonly exists on Linux, so the refusal has to come from the form of the
         // name and not from a failed open.
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("/etc/hostname"), {}));
     }, 65, "absolute file name leaves the stack"},
    {"DotDotSrc", [](ToolTest& t, const std::string& d) {
         // A valid picture really lies where the name points, one level above the stack's
         // directory. A tool that followed the name would succeed, and the test would notice.
         WriteBytes(d + "/outside.png", EncodePng(Filled(1, 1, kGrey)));
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("../outside.png"), {}));
     }, 65, "file name with '..' leaves the stack"},
    {"SymlinkLeavingTheDirectory", [](ToolTest& t, const std::string& d) {
         WriteBytes(d + "/outside.png", EncodePng(Filled(1, 1, kGrey)));
         // The name "link.png" is harmless as text, so only resolving the link shows where it
         // leads. The directory has to be made first, since the link is placed inside it.
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("link.png"), {});
         // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
         // function must return its arguments.
         EXPECT_EQ(symlink((d + "/outside.png").c_str(), (s + "/link.png").c_str()), 0);
         return Flatten(s);
     }, 65, "leads outside the stack's directory"},
    // stack.xml.
    {"TruncatedXml", [](ToolTest& t, const std::string&) {
         // The text ends inside the layer's tag, after a complete attribute, so the parser itself
         // reports the error.
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", R"(<image w="4" h="4"><stack><layer src="a.png")", {}));
     }, 65, "stack.xml: XML error at byte"},
    {"NotAnImage", [](ToolTest& t, const std::string&) {
         // Well-formed XML, so the parser accepts it and the check of the root element has to
         // refuse it.
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", "<picture/>", {}));
     }, 65, "the root element is <picture>, not <image>"},
    {"UnknownCompositeOp", [](ToolTest& t, const std::string&) {
         // The picture exists and is valid, which leaves the operator as the only fault. The layer
         // has a name so that the message can be seen to give both its number, counted from 1, and
         // its name.
         return Flatten(static_cast<BadInputTest&>(t).Dir(
             "stack", OneLayerXml("a.png", "name=\"mask\" composite-op=\"svg:dst-in\""), {{"a.png", Filled(1, 1, kGrey)}}));
     }, 65, "layer 1 'mask': unsupported composite-op 'svg:dst-in'; supported: svg:src-over, svg:multiply"},
    {"BadOpacity", [](ToolTest& t, const std::string&) {
         // No a.png is written: the attribute has to be refused before the picture is opened, or
         // the message would be about a missing file.
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("a.png", "opacity=\"1.5\""), {}));
     }, 65, "opacity '1.5' is not a number from 0 to 1"},
    {"CoordinateOutOfRange", [](ToolTest& t, const std::string&) {
         // The value exceeds kMaxCoordinate (1073741824) and does not fit 32 bits either. The
         // message repeats it in full, so it must not be wrapped on the way.
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("a.png", "x=\"99999999999\""), {}));
     }, 65, "x=99999999999 is outside the supported range"},
    {"ImageAboveThePixelLimit", [](ToolTest& t, const std::string&) {
         // The product, ten thousand million, does not fit 32 bits, so the comparison with the
         // limit needs 64-bit arithmetic to come out right.
         return Flatten(static_cast<BadInputTest&>(t).Dir(
             "stack", R"(<image w="100000" h="100000"><stack/></image>)", {}));
     }, 65, "image size: 100000x100000 is 10000000000 pixels, above the limit of 67108864"},
    {"ImageRowBeyondALibraryCall", [](ToolTest& t, const std::string&) {
         // At 4 bytes a pixel the row takes 2400000000 bytes, more than the 2147483647 of a signed
         // 32-bit integer. The image is above the default pixel limit as well, so the row has to
         // be checked first for this message to appear.
         return Flatten(static_cast<BadInputTest&>(t).Dir(
             "stack", R"(<image w="600000000" h="1"><stack/></image>)", {}));
     }, 65, "image size: a row of 600000000 pixels does not fit the library's 32-bit limits"},
    {"NestingTooDeep", [](ToolTest& t, const std::string&) {
         std::string xml = "<image w=\"4\" h=\"4\"><stack>";
         // With the outer stack this makes 101 levels, well beyond kMaxNesting. The tags are
         // balanced, so the parser has nothing to object to.
         for (int i = 0; i < 100; ++i) xml += "<stack>";
         for (int i = 0; i < 100; ++i) xml += "</stack>";
         return Flatten(static_cast<BadInputTest&>(t).Dir("stack", xml + "</stack></image>", {}));
     }, 65, "stacks nested deeper than 64"},
    // PNGs.
    {"TruncatedPng", [](ToolTest& t, const std::string&) {
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("a.png"), {});
         Image noisy(64, 64);
         // Varied pixels keep the compressed data long; a plain colour would shrink to a few
         // bytes, and the cut below might then fall outside the image data.
         for (size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i), 255};
         std::vector<uint8_t> png = EncodePng(noisy);
         // The header survives in the first half, so the file is recognised as a PNG and fails
         // only while its rows are decoded.
         png.resize(png.size() / 2);
         WriteBytes(s + "/a.png", png);
         return Flatten(s);
     }, 65, "stack/a.png: corrupt PNG data"},
    {"NotAPng", [](ToolTest& t, const std::string&) {
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("a.png"), {});
         // The content decides, not the extension: the file is named .png but starts with another
         // format's signature.
         WriteText(s + "/a.png", "GIF89a and then some");
         return Flatten(s);
     }, 65, "stack/a.png: not a valid PNG file"},
    {"PngHeaderAboveThePixelLimit", [](ToolTest& t, const std::string&) {
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("a.png"), {});
         // 400000000 pixels are stated but data for one is present. Decoding would end in a
         // corrupt data message, so the size message proves that the header was checked first.
         WriteBytes(s + "/a.png", PngClaiming(20000, 20000));
         return Flatten(s);
     }, 65, "a.png: 20000x20000 is 400000000 pixels, above the limit of 67108864"},
    {"PngLayerLargerThanTheLibrarysCanvasIsRead", [](ToolTest& t, const std::string&) {
         // Read a run of rows at a time, a layer larger than any one call
         // takes is not refused by its size: its data is read (and here
         // found wanting).
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", OneLayerXml("a.png"), {});
         // 3600000000 pixels lie above kLibraryMaxPixels (536870911) but below the limit given on
         // the next line, so neither limit may stop the layer.
         WriteBytes(s + "/a.png", PngClaiming(60000, 60000));
         return std::vector<std::string>{"flatten", s, "--max-pixels", "4000000000"};
     }, 65, "stack/a.png: corrupt PNG data"},
    {"PlanAboveTheMemoryLimit", [](ToolTest& t, const std::string&) {
         // A damaged layer lower in the stack is never decoded: the refusal
         // comes first.
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", R"(<image w="4" h="4"><stack>
             <stack><stack><stack><layer src="a.png"/></stack></stack></stack>
             <layer src="bad.png"/></stack></image>)", {{"a.png", Filled(4, 4, kGrey)}});
         // The file holds one pixel instead of sixteen, so decoding it would give a corrupt data
         // message in place of the one about memory.
         WriteBytes(s + "/bad.png", PngClaiming(4, 4));
         // The limit counts in MiB, as the message shows. The nested groups add to what has to be
         // held at once, and so does the second thread.
         return std::vector<std::string>{"flatten", s, "--max-memory", "1", "--threads", "2"};
     }, 65, "at once (1 row a band), above the limit of 1 MiB (raise it with --max-memory, or flatten on fewer threads)"},
    {"MaxMemoryOption", [](ToolTest&, const std::string&) {
         // A digit string with an unknown suffix. It is a usage error, status 64, although the
         // stack named beside it is readable.
         return std::vector<std::string>{"flatten", ExampleStack(), "--max-memory", "12Q"};
     }, 64, "--max-memory '12Q' is not a size"},
    {"FirstDamagedLayerInStackOrder", [](ToolTest& t, const std::string&) {
         // Of two damaged layers whose damage lies in the same band (the
         // picture is one band here), the lower one is reported, although
         // the upper one fails at once while the lower decodes most of its
         // rows.
         std::string xml = R"(<image w="256" h="256"><stack>)";
         std::map<std::string, Image> layers;
         // The twelve layers start out sound; two of their files are overwritten below, after Dir
         // has written them all.
         for (int i = 0; i < 12; ++i) {
             xml += "<layer src=\"l" + std::to_string(i) + ".png\"/>";
             layers["l" + std::to_string(i) + ".png"] = Filled(8, 8, kGrey);
         }
         const std::string s = static_cast<BadInputTest&>(t).Dir("stack", xml + "</stack></image>", layers);
         Image noisy(256, 256);
         // The blue channel changes only every eight pixels, the others at each pixel, which again
         // keeps the file from compressing to almost nothing.
         for (size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i >> 3), 255};
         std::vector<uint8_t> png = EncodePng(noisy);
         // Nine tenths are kept so that most rows decode before the damage is met, which makes
         // this the slow failure of the two.
         png.resize(png.size() * 9 / 10);
         WriteBytes(s + "/l9.png", png);  // stack.xml lists the topmost first: l9 lies below l2
         // One pixel of data for a stated 8 x 8, so this layer runs out at once.
         WriteBytes(s + "/l2.png", PngClaiming(8, 8));
         // Several threads let both layers be decoded at the same time, so reporting whichever
         // error arrives first would name l2 here.
         return std::vector<std::string>{"flatten", s, "--threads", "8"};
     }, 65, "stack/l9.png: corrupt PNG data"},
    {"MaxPixelsOption", [](ToolTest&, const std::string&) {
         // The option is well formed, so this is an input error, 65, and not a usage error. The
         // message has to name the option that raises the limit.
         return std::vector<std::string>{"flatten", ExampleStack(), "--max-pixels", "1000"};
     }, 65, "above the limit of 1000 (raise it with --max-pixels)"},
    {"BlendWithBadPng", [](ToolTest&, const std::string& d) {
         // An empty file can be opened but lacks even the 8-byte signature, so the status is 65
         // and not 66. The source is valid, which leaves the backdrop as the only culprit.
         WriteText(d + "/b.png", "");
         WriteBytes(d + "/s.png", EncodePng(Filled(1, 1, kGrey)));
         return std::vector<std::string>{"blend", "multiply", d + "/b.png", d + "/s.png"};
     }, 65, "b.png: not a PNG file"},
    // Photoshop documents (written by make_psd_cases.py).
    {"PsdCmyk", [](ToolTest&, const std::string&) { return PsdBad("cmyk"); }, 65,
     "colour mode CMYK at 8 bits per channel is not supported"},
    {"PsdLab", [](ToolTest&, const std::string&) { return PsdBad("lab"); }, 65,
     "colour mode Lab at 8 bits per channel is not supported: flatten draws RGB and Grayscale at 8 or 16 bits"},
    {"PsdRgb32", [](ToolTest&, const std::string&) { return PsdBad("rgb32"); }, 65,
     "colour mode RGB at 32 bits per channel is not supported"},
    {"PsdTooManyChannels", [](ToolTest&, const std::string&) { return PsdBad("too-many-channels"); }, 65,
     "a document with 57 channels (1 to 56 are possible)"},
    {"PsdVersion3", [](ToolTest&, const std::string&) { return PsdBad("version-3"); }, 65,
     "version 3 is not 1 (PSD) or 2 (PSB)"},
    {"PsdImageBeyondItsLimit", [](ToolTest&, const std::string&) { return PsdBad("too-wide"); }, 65,
     "image size 30001x2 is outside the PSD limits of 1 to 30000"},
    {"PsbImageBeyondItsLimit", [](ToolTest&, const std::string&) { return PsdBad("psb-too-tall"); }, 65,
     "image size 2x300001 is outside the PSB limits of 1 to 300000"},
    {"PsdTruncated", [](ToolTest&, const std::string&) { return PsdBad("truncated"); }, 65,
     "layer and mask information: length 1480 runs past the end of the file"},
    {"PsdSectionPastTheEnd", [](ToolTest&, const std::string&) { return PsdBad("section-past-end"); }, 65,
     "colour mode data: length 4000000000 runs past the end of the file"},
    {"PsdLayerCountTooLarge", [](ToolTest&, const std::string&) { return PsdBad("count-too-large"); }, 65,
     "(in record 3 of the 5 the layer count states)"},
    {"PsdLayerCountTooSmall", [](ToolTest&, const std::string&) { return PsdBad("count-too-small"); }, 65,
     "bytes follow the last layer's channel data (the layer count or a channel length is wrong)"},
    {"PsdChannelPastItsSection", [](ToolTest&, const std::string&) { return PsdBad("channel-past-section"); }, 65,
     "channel 0 of 5000 bytes runs past the layer information"},
    {"PsdChannelTwice", [](ToolTest&, const std::string&) { return PsdBad("channel-twice"); }, 65,
     "layer 'small' (record 1): channel 0 appears twice"},
    {"PsdLayerWithTooManyChannels", [](ToolTest&, const std::string&) { return PsdBad("layer-too-many-channels"); },
     65, "layer information: a layer with 57 channels (56 are possible)"},
    {"PsdMaskChannelWithoutMaskData", [](ToolTest&, const std::string&) { return PsdBad("mask-without-data"); }, 65,
     "user mask channel without its mask data"},
    {"PsdRleRowOverrun", [](ToolTest&, const std::string&) { return PsdBad("rle-row-overrun"); }, 65,
     "channel 0, RLE row 1: decodes past the row's 4 bytes"},
    {"PsdRleLiteralPastItsRow", [](ToolTest&, const std::string&) { return PsdBad("rle-literal-past-row"); }, 65,
     "RLE row 1: literal run of 4 bytes runs past the row's data"},
    {"PsdRleRowShort", [](ToolTest&, const std::string&) { return PsdBad("rle-row-short"); }, 65,
     "RLE row 1 decodes to 3 bytes, not 4"},
    {"PsdRleCountsDisagree", [](ToolTest&, const std::string&) { return PsdBad("rle-counts-disagree"); }, 65,
     "RLE row counts add up to 15 bytes, but the channel holds 17"},
    {"Psd16BitRleRowOverrun", [](ToolTest&, const std::string&) { return PsdBad("rle16-row-overrun"); }, 65,
     "layer 'small' (record 1), channel 0, RLE row 1: decodes past the row's 8 bytes"},
    {"PsdStoredPictureTruncated", [](ToolTest&, const std::string&) { return Flatten(PsdCase("stored/truncated.psd")); },
     65, "stored picture: RLE row counts add up to 597 bytes, but the channel holds 557"},
    {"PsdStored16BitRleRowOverrun", [](ToolTest&, const std::string&) {
         // No --merged is given, yet the message is about the stored picture: flatten reads it by
         // itself for this document.
         return Flatten(PsdCase("stored/rle16-overrun.psd"));
     }, 65, "stored picture, RLE row 1: decodes past the row's 4 bytes"},
    {"OraWithoutStoredPicture", [](ToolTest&, const std::string&) {
         // --merged asks for the picture stored in the file, and the example archive has none. The
         // tool has to say so rather than flatten the layers instead.
         return std::vector<std::string>{"flatten", ExampleStack(), "--merged"};
     }, 65, "garden.ora: the file stores no mergedimage.png"},
    {"PsdRleCountsPastTheChannel", [](ToolTest&, const std::string&) { return PsdBad("rle-counts-past-channel"); }, 65,
     "RLE row counts for 3 rows run past the channel's data"},
    {"PsdZipInflatesToMore", [](ToolTest&, const std::string&) { return PsdBad("zip-more"); }, 65,
     "ZIP data inflates to more than the channel's 12 bytes"},
    {"PsdZipInflatesToFewer", [](ToolTest&, const std::string&) { return PsdBad("zip-fewer"); }, 65,
     "ZIP data inflates to 11 bytes, fewer than the 12 of the channel"},
    {"PsdZipCut", [](ToolTest&, const std::string&) { return PsdBad("zip-cut"); }, 65,
     "ZIP data ends before the channel's 12 bytes"},
    {"PsdZipCorrupt", [](ToolTest&, const std::string&) { return PsdBad("zip-corrupt"); }, 65,
     "channel 0: corrupt ZIP data"},
    {"PsdRawShort", [](ToolTest&, const std::string&) { return PsdBad("raw-short"); }, 65,
     "raw channel holds 11 bytes, not the 12 of 4x3"},
    {"PsdUnknownCompression", [](ToolTest&, const std::string&) { return PsdBad("unknown-compression"); }, 65,
     "channel 0: unknown compression 7"},
    {"PsdRectangleUpsideDown", [](ToolTest&, const std::string&) { return PsdBad("negative-size"); }, 65,
     "layer rectangle (top 5, left 0, bottom 2, right 4) has a negative size"},
    {"PsdCoordinateOutOfRange", [](ToolTest&, const std::string&) { return PsdBad("coordinate-out-of-range"); }, 65,
     "lies outside the supported range"},
    {"PsdLayerBeyondItsLimit", [](ToolTest&, const std::string&) { return PsdBad("layer-beyond-psd-limit"); }, 65,
     "is larger than the PSD limit of 30000 pixels a side"},
    {"PsdLayerAboveThePixelLimit", [](ToolTest&, const std::string&) { return PsdBad("layer-above-max-pixels"); }, 65,
     "layer 'small' (record 1): 20000x20000 is 400000000 pixels, above the limit of 67108864"},
    {"PsdMaskAboveThePixelLimit", [](ToolTest&, const std::string&) { return PsdBad("mask-above-max-pixels"); }, 65,
     "(record 1): mask: 20000x20000 is 400000000 pixels, above the limit"},
    {"PsdDividerWithoutGroup", [](ToolTest&, const std::string&) { return PsdBad("divider-without-group"); }, 65,
     "has no group record above it (unbalanced groups)"},
    {"PsdGroupWithoutDivider", [](ToolTest&, const std::string&) { return PsdBad("group-without-divider"); }, 65,
     "a group's record without the divider that closes it below (unbalanced groups)"},
    {"PsdGroupsTooDeep", [](ToolTest&, const std::string&) { return PsdBad("groups-too-deep"); }, 65,
     "groups nested deeper than 64"},
    {"PsdUnknownBlendKey", [](ToolTest&, const std::string&) { return PsdBad("unknown-blend-key"); }, 65,
     "layer 'small' (record 1): unsupported blend key Dissolve ('diss'); supported: 'norm' Normal"},
    {"PsdUnicodeNamePastItsBlock", [](ToolTest&, const std::string&) { return PsdBad("bad-unicode-name"); }, 65,
     "Unicode name of 1000 characters runs past its block"},
    {"PsdClippedWithoutBase", [](ToolTest&, const std::string&) { return PsdBad("clipped-without-base"); }, 65,
     "layer 'small' (record 1): clipping mask without a base: not supported (--ignore-unsupported draws the layer "
     "unclipped; --merged writes the picture stored in the file)"},
    {"PsdFillOpacityWithDifference", [](ToolTest&, const std::string&) { return PsdBad("fill-opacity-difference"); },
     65, "layer 'small' (record 2): fill opacity with Difference: not supported (--ignore-unsupported draws the fill "
     "as opacity"},
    {"PsdFillDescriptorThatLies", [](ToolTest&, const std::string&) { return PsdBad("fill-descriptor-version"); }, 65,
     "layer 'small' (record 1): additional information 'SoCo': solid fill descriptor version 0 is not 16"},
    {"PsdFillColourOutOfRange", [](ToolTest&, const std::string&) { return PsdBad("fill-colour-out-of-range"); }, 65,
     "layer 'small' (record 1): additional information 'SoCo': solid fill colour 'Rd  ' is 300.000000, outside 0 to "
     "255"},
    {"PsdGradientFill", [](ToolTest&, const std::string&) { return PsdBad("feature-gradient"); }, 65,
     "layer 'small' (record 2): gradient fill: not supported (--ignore-unsupported leaves the layer out"},
    {"PsdLayerEffects", [](ToolTest&, const std::string&) { return PsdBad("feature-effects"); }, 65,
     "layer effects: not supported"},
    {"PsdVectorMask", [](ToolTest&, const std::string&) { return PsdBad("feature-vector-mask"); }, 65,
     "vector mask: not supported"},
    {"PsdKnockout", [](ToolTest&, const std::string&) { return PsdBad("feature-knockout"); }, 65,
     "knockout: not supported"},
    {"PsdAdjustmentLayer", [](ToolTest&, const std::string&) { return PsdBad("feature-levels"); }, 65,
     "Levels adjustment layer: not supported (--ignore-unsupported leaves the layer out; --merged writes the "
     "picture stored in the file)"},
    {"PsdBlendIfRanges", [](ToolTest&, const std::string&) { return PsdBad("feature-blend-if"); }, 65,
     "layer 'small' (record 1): blend-if ranges: not supported"},
    {"PsdMaskDensity", [](ToolTest&, const std::string&) { return PsdBad("feature-mask-density"); }, 65,
     "layer 'small' (record 1): mask density or feather: not supported"},
    {"PsdImageAboveMaxPixels", [](ToolTest&, const std::string&) {
         // The macro is a string literal, so it is made a std::string before the rest of the path
         // can be added to it.
         return std::vector<std::string>{"flatten", std::string(LAYERBLEND_SOURCE_DIR) + "/examples/garden.psd",
                                         "--max-pixels", "1000"};
     }, 65, "garden.psd: image size: 240x160 is 38400 pixels, above the limit of 1000"},
    {"PsdFileAboveTheFileLimit", [](ToolTest&, const std::string& d) {
         // Larger than raw channels at the pixel limit could be: refused
         // from its size, before it is read.
         std::vector<uint8_t> b = ReadBytes(std::string(LAYERBLEND_SOURCE_DIR) + "/examples/garden.psd");
         // 70 << 20 is the 73400320 of the message. The start is still a valid document of 38400
         // pixels, below the 100000 allowed, so the pixel limit cannot be what refuses it.
         b.resize(size_t(70) << 20);
         WriteBytes(d + "/huge.psd", b);
         return std::vector<std::string>{"flatten", d + "/huge.psd", "--max-pixels", "100000"};
     }, 65, "huge.psd: file of 73400320 bytes is larger than the limit of"},
    // Inputs that cannot be opened.
    {"MissingStack", [](ToolTest&, const std::string& d) { return Flatten(d + "/nothing.ora"); }, 66,
     "nothing.ora: cannot open (No such file or directory)"},
    {"MissingBlendInput", [](ToolTest&, const std::string& d) {
         // The mode is valid, so the command line passes and the failure comes from opening the
         // first picture.
         return std::vector<std::string>{"blend", "screen", d + "/no.png", d + "/no.png"};
     }, 66, "no.png: cannot open"},
    // Command lines.
    {"NoCommand", [](ToolTest&, const std::string&) { return std::vector<std::string>{}; }, 64, "no command given"},
    {"UnknownCommand", [](ToolTest&, const std::string&) { return std::vector<std::string>{"squash"}; }, 64,
     "unknown command 'squash'"},
    {"UnknownOption", [](ToolTest&, const std::string&) {
         // The stack exists, so the option alone is at fault; the message also names the command
         // that does not know it.
         return std::vector<std::string>{"flatten", ExampleStack(), "--fast"};
     }, 64, "layerblend flatten: unknown option '--fast'"},
    {"TwoStacks", [](ToolTest&, const std::string&) {
         // The same valid stack twice, so it is the count that is refused and not either file.
         return std::vector<std::string>{"flatten", ExampleStack(), ExampleStack()};
     }, 64, "expected one STACK, got 2 arguments"},
    {"BadMaxPixels", [](ToolTest&, const std::string&) {
         return std::vector<std::string>{"flatten", ExampleStack(), "--max-pixels", "lots"};
     }, 64, "--max-pixels 'lots' is not a number"},
    {"BadThreads", [](ToolTest&, const std::string&) {
         // Zero is just below the accepted range of 1 to 1024.
         return std::vector<std::string>{"flatten", ExampleStack(), "--threads", "0"};
     }, 64, "--threads '0' is not a number from 1 to 1024"},
    {"BadCompression", [](ToolTest&, const std::string&) {
         // The option takes words; a numeric level as other tools use it must not be accepted
         // silently.
         return std::vector<std::string>{"flatten", ExampleStack(), "--compression", "9"};
     }, 64, "--compression must be 'fast', 'default' or 'small', not '9'"},
    {"BadUnknownOpValue", [](ToolTest&, const std::string&) {
         // Here the value is joined to the option with '=', where the rows above give theirs as a
         // separate argument.
         return std::vector<std::string>{"flatten", ExampleStack(), "--unknown-op=skip"};
     }, 64, "--unknown-op must be 'error' or 'normal'"},
    {"UnknownBlendMode", [](ToolTest&, const std::string& d) {
         // Neither picture exists. Status 64 instead of 66 shows that the mode is checked before
         // any file is opened.
         return std::vector<std::string>{"blend", "svg:xor", d + "/a.png", d + "/b.png"};
     }, 64, "unknown blend mode 'svg:xor'; supported: svg:src-over"},
    {"BadAt", [](ToolTest&, const std::string& d) {
         // As above, the pictures are missing, so the position has to be parsed before they are
         // opened.
         return std::vector<std::string>{"blend", "normal", d + "/a.png", d + "/b.png", "--at", "3;4"};
     }, 64, "--at '3;4' is not X,Y"},
};

// Runs one row: its setup writes the input, the tool is started, and status, message and leftovers
// are checked. The expectations do not stop the test, so one run shows everything that differs.
TEST_P(BadInputTest, FailsCleanlyWithoutOutput) {
    const Case& c = GetParam();
    std::vector<std::string> args = c.make(*this, dir_);
    // With no arguments the added "-o" would itself stand where the command belongs, and the row
    // for a missing command would test something else. The unknown command runs bare too.
    if (!args.empty() && args[0] != "squash") args.insert(args.end(), {"-o", Path("out/result.png")});
    // The output gets a directory apart from the inputs, so whatever turns up in it was left by
    // the tool. Making it beforehand rules out a failure over a missing directory.
    std::filesystem::create_directories(Path("out"));
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
    // Exactly one newline: the message is terminated, and no usage text or second error follows
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Listing the directory also catches a temporary file under another name, which a test for
    // result.png alone would miss.
    EXPECT_TRUE(ListDirectory(Path("out")).empty()) << "output or temporary file left behind";
}

// Names each test after its row instead of its index, so adding a row in the middle does not
// rename the rest.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

using MutationTest = ToolTest;

// Seeded random damage to the example archive and to a stack.xml: every
// run ends with success or an input error, never a crash, and a failed run
// leaves no file behind.
TEST_F(MutationTest, DamagedInputNeverCrashes) {
    const std::vector<uint8_t> original = Example();
    // The text covers a negative offset, an opacity, a blend mode and a nested group, so that
    // random damage can land in the parsing of each.
    const std::string xml = R"(<image w="30" h="20"><stack><layer src="a.png" x="3" y="-2" opacity="0.5" )"
                            R"(composite-op="svg:overlay"/><stack x="1"><layer src="a.png"/></stack></stack></image>)";
    // A fixed start makes the runs repeat exactly, so the run number in a failure message is
    // enough to find the input again.
    uint32_t state = 12345;
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition. Each call
    // advances the shared state, so adding or removing a draw changes the input of all later runs.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int run = 0; run < 120; ++run) {
        // Even runs damage the archive and odd runs the XML, 60 of each.
        const bool archive = run % 2 == 0;
        std::string input;
        if (archive) {
            std::vector<uint8_t> b = original;
            // The bound is drawn anew on each pass and is at least 1, so between one and four
            // bytes are written. The value is the top byte of the state.
            for (int k = 0; k < 1 + int(next() % 4); ++k) b[next() % b.size()] = uint8_t(next() >> 24);
            // Sometimes the file is cut as well, to any length from 0 to one byte short of whole.
            // An empty file is therefore a possible input.
            if (next() % 4 == 0) b.resize(next() % b.size());
            input = Path("m.ora");
            WriteBytes(input, b);
        } else {
            std::string x = xml;
            // Codes 32 to 126 are the printable ASCII characters, so the damage stays text and
            // tends to reach the checks behind the parser. One to three characters are replaced,
            // and the length stays the same.
            for (int k = 0; k < 1 + int(next() % 3); ++k) x[next() % x.size()] = char(32 + next() % 95);
            // The picture is always sound; only stack.xml varies in these runs.
            input = MakeStackDir("m", x, {{"a.png", Filled(8, 6, kGrey)}});
        }
        const RunResult r = RunTool({"flatten", input, "-o", Path("out.png")});
        // Damage may happen to be harmless, so success is allowed. Any other status, including
        // that of a crash, stops the test at the first such run with its number and message.
        ASSERT_TRUE(r.status == 0 || r.status == 65) << "run " << run << ": status " << r.status << ": " << r.err;
        if (r.status == 0) {
            // Success has to mean a readable picture, not just a status of 0.
            EXPECT_GT(LoadPng(Path("out.png")).width, 0);
            // Has to go before the next run, since the check for a failed run takes any out.png as
            // a leftover.
            std::filesystem::remove(Path("out.png"));
        } else {
            EXPECT_FALSE(Exists(Path("out.png"))) << "run " << run;
        }
        // Clears the stack directory so that nothing carries over into the next XML run. After an
        // archive run it does not exist, and remove_all then does nothing.
        std::filesystem::remove_all(Path("m"));
    }
}

using OutputTest = ToolTest;

// A failed run leaves an existing output as it was; a successful one
// replaces it.
TEST_F(OutputTest, ExistingOutputIsReplacedOnlyOnSuccess) {
    const std::string out = Path("result.png");
    // Text that is no PNG, so that any write to the file shows in the comparison below.
    WriteText(out, "previous");
    // The operator is unsupported, so the same stack fails by default and succeeds with
    // --unknown-op=normal. The two runs thus differ in nothing but that option.
    const std::string stack = MakeStackDir("s", OneLayerXml("a.png", "composite-op=\"svg:dst-out\""),
                                           {{"a.png", Filled(2, 2, kGrey)}});
    EXPECT_EQ(RunTool({"flatten", stack, "-o", out}).status, 65);
    EXPECT_EQ(ReadText(out), "previous");
    EXPECT_EQ(RunTool({"flatten", stack, "-o", out, "--unknown-op=normal"}).status, 0);
    // The width is the image's 4 from stack.xml and not the layer's 2, which shows that the whole
    // canvas replaced the old text.
    EXPECT_EQ(LoadPng(out).width, 4);
    // Nothing but the output and the stack remains, so neither run left a temporary file beside
    // the result.
    EXPECT_EQ(ListDirectory(dir_), (std::vector<std::string>{"result.png", "s"}));
}

TEST_F(OutputTest, UnwritableOutputIsAnOutputError) {
    // The input is valid and only the output's parent directory is missing, which gives 73, the
    // sysexits.h status for an output that cannot be created.
    const RunResult r = RunTool({"flatten", ExampleStack(), "-o", Path("no/such/dir/out.png")});
    EXPECT_EQ(r.status, 73);
    EXPECT_NE(r.err.find("no/such/dir/out.png: cannot write"), std::string::npos) << r.err;
    // Here the output path is an existing directory. The sheet command needs no input file, so the
    // output is the only thing that can fail.
    const RunResult d = RunTool({"sheet", "-o", dir_});
    EXPECT_EQ(d.status, 73);
    EXPECT_NE(d.err.find("it is a directory"), std::string::npos) << d.err;
    // The missing directories were not created on the way, and no temporary file was left in the
    // directory given as output.
    EXPECT_TRUE(ListDirectory(dir_).empty());
}

}  // namespace
}  // namespace layerblend::cli::test

/*
 * Reads Photoshop's typed descriptors into a tree of PsdValue, and takes a solid fill's colour out
 * of such a tree. ReadDescriptor and Value call each other: the first reads an object's items, the
 * second reads one item by its four-letter type and goes back to the first for nested objects, or
 * to itself for lists. They share one ByteReader and read in file order, so an item that is not
 * kept must still be passed over at its full length, or the next key would be read from the wrong
 * place.
 */
#include "psd/psd_descriptor.h"

#include <cmath>
#include <cstring>

#include <layerblend/documents/records.h>

namespace layerblend::documents {
namespace {

std::string UnicodeText(ByteReader& r) {
    const uint32_t count = r.U32();
    // `count` is in UTF-16 units of two bytes; dividing the remainder avoids an overflow that
    // doubling the count could cause.
    if (count > r.Remaining() / 2) r.Fail("descriptor text of " + std::to_string(count) + " characters runs past its block");
    std::string out = Utf16Text(r, count);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// A key or class: a length and that many bytes, or 0 and four bytes.
std::string Id(ByteReader& r) {
    const uint32_t length = r.U32();
    if (length > r.Remaining()) r.Fail("descriptor key of " + std::to_string(length) + " bytes runs past its block");
    // A length of 0 followed by the bytes of 'Clr ' gives "Clr ", trailing space included, so
    // lookups must spell the space too.
    const uint32_t n = length == 0 ? 4 : length;
    return std::string(reinterpret_cast<const char*>(r.Bytes(n)), n);
}

double Double(ByteReader& r) {
    const uint64_t bits = r.U64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

PsdValue Value(ByteReader& r, const std::string& type, int depth) {
    // Objects and lists both pass depth + 1, which bounds the recursion whatever mix of the two a
    // file nests.
    if (depth > kMaxNesting) r.Fail("descriptors nested deeper than " + std::to_string(kMaxNesting));
    PsdValue v;
    v.type = type;
    if (type == "Objc" || type == "GlbO") {
        v = ReadDescriptor(r, depth + 1);
        // ReadDescriptor labels its result "Objc"; this puts back "GlbO" where that was the type.
        v.type = type;
    } else if (type == "VlLs") {
        const uint32_t count = r.U32();
        // A list item starts with a four-byte type, so more items than a quarter of the remaining
        // bytes cannot be there.
        if (count > r.Remaining() / 4) r.Fail("descriptor list of " + std::to_string(count) + " items runs past its block");
        for (uint32_t i = 0; i < count; ++i) v.list.push_back(Value(r, r.Key(), depth + 1));
    } else if (type == "doub") {
        v.number = Double(r);
    } else if (type == "UntF") {
        r.Skip(4);
        v.number = Double(r);
    } else if (type == "UnFl") {
        r.Skip(4);
        const uint32_t count = r.U32();
        if (count > r.Remaining() / 8) r.Fail("descriptor numbers run past their block");
        for (uint32_t i = 0; i < count; ++i) {
            PsdValue number;
            number.type = "doub";
            number.number = Double(r);
            v.list.push_back(std::move(number));
        }
    } else if (type == "long") {
        v.number = r.I32();
    } else if (type == "comp") {
        v.number = double(int64_t(r.U64()));
    } else if (type == "bool") {
        v.number = r.U8();
    } else if (type == "TEXT") {
        v.text = UnicodeText(r);
    } else if (type == "enum") {
        // The first id, the enum's type, is read just to get past it; the value is what is kept.
        Id(r);
        v.text = Id(r);
    } else if (type == "type" || type == "GlbC") {
        UnicodeText(r);
        v.text = Id(r);
    } else if (type == "alis" || type == "tdta") {
        r.Skip(r.U32());
    } else {
        // Without knowing the type there is no way to tell the item's length, so nothing after it
        // could be read.
        r.Fail("descriptor item of unknown type '" + Printable(type) + "'");
    }
    return v;
}

}  // namespace

const PsdValue* PsdValue::Item(const std::string& key) const {
    for (const PsdItem& item : items)
        if (item.key == key) return &item.value;
    return nullptr;
}

PsdValue ReadDescriptor(ByteReader& r, int depth) {
    PsdValue d;
    d.type = "Objc";
    UnicodeText(r);
    d.text = Id(r);
    const uint32_t count = r.U32();
    // An item needs at least eight bytes for its key's length and its type, which bounds the count
    // before the loop.
    if (count > r.Remaining() / 8) r.Fail("descriptor of " + std::to_string(count) + " items runs past its block");
    for (uint32_t i = 0; i < count; ++i) {
        std::string key = Id(r);
        const std::string type = r.Key();
        d.items.push_back({std::move(key), Value(r, type, depth)});
    }
    return d;
}

std::optional<Pixel32> ReadSolidColour(ByteReader block, std::string& why) {
    const uint32_t version = block.U32();
    if (version != 16) block.Fail("solid fill descriptor version " + std::to_string(version) + " is not 16");
    // `colour` below points into this tree, so it must stay alive to the end of the function.
    const PsdValue fill = ReadDescriptor(block);
    const PsdValue* colour = fill.Item("Clr ");
    if (!colour || colour->type != "Objc") block.Fail("solid fill descriptor without its colour ('Clr ')");
    if (colour->text != "RGBC") {
        why = "colour given as '" + Printable(colour->text) + "'";
        return std::nullopt;
    }
    uint8_t channels[3];
    const char* const keys[3] = {"Rd  ", "Grn ", "Bl  "};
    for (int c = 0; c < 3; ++c) {
        const PsdValue* v = colour->Item(keys[c]);
        if (!v || v->type != "doub") block.Fail(std::string("solid fill colour without its '") + keys[c] + "'");
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well.
        if (!(v->number >= 0.0 && v->number <= 255.0))
            block.Fail(std::string("solid fill colour '") + keys[c] + "' is " + std::to_string(v->number) +
                       ", outside 0 to 255");
        // Halves round up: 127.5 becomes 128. The range check above keeps the result within a
        // byte.
        channels[c] = uint8_t(std::floor(v->number + 0.5));
    }
    return Pixel32{channels[0], channels[1], channels[2], 255};
}

}  // namespace layerblend::documents

/*
 * Maps an Arm64 PE32+ DLL into anonymous memory and makes its named exports callable without a
 * system PE loader. Load first checks the headers, section table and data directories against the
 * input bytes, and only then maps memory. It copies the headers and sections in, applies base
 * relocations, collects the exports and last sets page protections, an order that matters because
 * relocation needs writable pages. Malformed or unsupported input ends in a thrown PeRefused, and
 * a PeImage that already owns a mapping gives it back during unwinding.
 */
#include "pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace hostsim {
namespace {

// Format constants of PE/COFF.
constexpr uint16_t kMachineArm64 = 0xAA64;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint32_t kScnShared = 0x10000000;
constexpr uint32_t kScnExecute = 0x20000000;
constexpr uint32_t kScnRead = 0x40000000;
constexpr uint32_t kScnWrite = 0x80000000;
// Absolute entries are padding within a relocation block and patch nothing.
constexpr int kRelocAbsolute = 0;
constexpr int kRelocDir64 = 10;

constexpr size_t kFileHeaderBytes = 20;
constexpr size_t kOptionalFixedBytes = 112;  // PE32+ fields before the data directories
constexpr size_t kSectionHeaderBytes = 40;
constexpr size_t kExportDirectoryBytes = 40;
constexpr int kMaxSections = 96;
// 256 MiB, which bounds how much memory a header field can make Load map.
constexpr uint32_t kMaxImageBytes = 256u << 20;

// The order is that of the PE data directory table, since ReadHeaders stores entry i at index i;
// kDirectoryCount comes out as 16.
enum Directory : int {
    kExport, kImport, kResource, kException, kCertificate, kBaseReloc, kDebug, kArchitecture,
    kGlobalPtr, kTls, kLoadConfig, kBoundImport, kIat, kDelayImport, kClr, kReserved, kDirectoryCount
};
// Indexed by Directory, so the two lists must keep the same order.
const char* const kDirectoryNames[kDirectoryCount] = {
    "export", "import", "resource", "exception", "certificate", "base relocation", "debug", "architecture",
    "global pointer", "TLS", "load configuration", "bound import", "import address table", "delay import",
    "CLR runtime", "reserved"};

[[noreturn]] void Refuse(const std::string& why) { throw PeRefused(why); }

// The longest result is "0x", 16 digits and the terminator, 19 bytes in all, which fits the
// buffer.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
// Zero would pass that test too, so it is excluded first.
bool PowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Correct only when align is a power of two, which ReadHeaders establishes for the section
// alignment before using it here. With align 0x1000, 0x1234 becomes 0x2000 and 0x2000 stays as it
// is.
uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) & ~(align - 1); }

// Little-endian reads from a byte range that refuse anything past its end.
struct Bytes {
    const uint8_t* data;
    size_t size;
    const char* what;  // "file", "image": for the refusal text

    // Compares by subtraction because offset + count could wrap. With a size of 100, offset 96 and
    // count 8 are refused, as only 4 bytes remain.
    void Need(uint64_t offset, uint64_t count, const char* field) const {
        if (offset > size || count > size - offset)
            Refuse(std::string(field) + " at " + what + " offset " + Hex(offset) + " lies past the end of the " +
                   what + " (" + Hex(size) + " bytes)");
    }
    // Assembles the value from its highest byte down, so bytes 34 12 give 0x1234 whatever the
    // host's byte order, and the offset need not be aligned. Count may be at most 8.
    uint64_t Read(uint64_t offset, int count, const char* field) const {
        Need(offset, uint64_t(count), field);
        uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i) v = (v << 8) | data[offset + size_t(i)];
        return v;
    }
    uint16_t U16(uint64_t offset, const char* field) const { return uint16_t(Read(offset, 2, field)); }
    uint32_t U32(uint64_t offset, const char* field) const { return uint32_t(Read(offset, 4, field)); }
    uint64_t U64(uint64_t offset, const char* field) const { return Read(offset, 8, field); }
};

struct DataDirectory {
    uint32_t rva = 0, size = 0;
    // One non-zero field is enough, so a half-filled entry is still checked rather than passed
    // over as absent.
    bool Present() const { return rva != 0 || size != 0; }
};

struct Headers {
    uint32_t peOffset = 0;
    uint16_t sectionCount = 0;
    uint16_t optionalBytes = 0;
    uint16_t characteristics = 0;
    uint64_t imageBase = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0;
    uint32_t imageBytes = 0, headerBytes = 0;
    DataDirectory directories[kDirectoryCount];
};

// Validates in dependency order: each size or offset is checked before later reads build on it.
// The section and image limits set here are relied on by ReadSections and Load without further
// tests.
Headers ReadHeaders(const Bytes& file) {
    Headers h;
    // 64 bytes reach exactly to the end of the four-byte PE header offset at 0x3C.
    if (file.size < 64 || file.U16(0, "DOS signature") != 0x5A4D) Refuse("not a PE image: no MZ signature");
    h.peOffset = file.U32(0x3C, "PE header offset");
    if (h.peOffset % 8 != 0) Refuse("PE header offset " + Hex(h.peOffset) + " is not 8-byte aligned");
    if (file.U32(h.peOffset, "PE signature") != 0x00004550) Refuse("not a PE image: no PE signature at " + Hex(h.peOffset));

    // Widened to 64 bits so that a header offset near 4 GiB cannot wrap to a small one.
    const uint64_t coff = uint64_t(h.peOffset) + 4;
    file.Need(coff, kFileHeaderBytes, "COFF file header");
    const uint16_t machine = file.U16(coff, "machine");
    if (machine != kMachineArm64) Refuse("machine " + Hex(machine) + " is not Arm64 (0xAA64)");
    h.sectionCount = file.U16(coff + 2, "section count");
    h.optionalBytes = file.U16(coff + 16, "optional header size");
    h.characteristics = file.U16(coff + 18, "characteristics");
    if (h.sectionCount == 0 || h.sectionCount > kMaxSections)
        Refuse(std::to_string(h.sectionCount) + " sections (1 to " + std::to_string(kMaxSections) + " allowed)");
    if (!(h.characteristics & kFileExecutableImage)) Refuse("not an executable image");
    if (!(h.characteristics & kFileDll)) Refuse("not a DLL");
    // The kernel chooses where the image goes, so absolute addresses inside it must be adjustable.
    if (h.characteristics & kFileRelocsStripped)
        Refuse("its relocations are stripped: it can only run at its preferred base");

    const uint64_t opt = coff + kFileHeaderBytes;
    if (h.optionalBytes < kOptionalFixedBytes)
        Refuse("optional header of " + std::to_string(h.optionalBytes) + " bytes is too small for PE32+");
    file.Need(opt, h.optionalBytes, "optional header");
    const uint16_t magic = file.U16(opt, "optional header magic");
    if (magic == kMagicPe32) Refuse("a 32-bit PE32 image, not PE32+");
    if (magic != kMagicPe32Plus) Refuse("optional header magic " + Hex(magic) + " is not PE32+ (0x20B)");
    const uint32_t entry = file.U32(opt + 16, "entry point");
    if (entry != 0) Refuse("entry point at RVA " + Hex(entry) + ": this loader runs no initialisation code");
    h.imageBase = file.U64(opt + 24, "image base");
    h.sectionAlignment = file.U32(opt + 32, "section alignment");
    h.fileAlignment = file.U32(opt + 36, "file alignment");
    h.imageBytes = file.U32(opt + 56, "image size");
    h.headerBytes = file.U32(opt + 60, "header size");
    const uint32_t directoryCount = file.U32(opt + 108, "data directory count");

    // Protection works on whole pages, so the limit depends on the running system: an alignment of
    // 0x1000 passes with 4 KiB pages and is refused with 64 KiB pages.
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    if (!PowerOfTwo(h.sectionAlignment) || h.sectionAlignment < page)
        Refuse("section alignment " + Hex(h.sectionAlignment) + " is not a power of two of at least the page size (" +
               Hex(page) + "): sections could not be protected apart");
    if (!PowerOfTwo(h.fileAlignment) || h.fileAlignment > h.sectionAlignment)
        Refuse("file alignment " + Hex(h.fileAlignment) + " is not a power of two up to the section alignment");
    if (h.imageBytes == 0 || h.imageBytes % h.sectionAlignment != 0 || h.imageBytes > kMaxImageBytes)
        Refuse("image size " + Hex(h.imageBytes) + " is not a non-zero multiple of the section alignment up to " +
               Hex(kMaxImageBytes));
    if (directoryCount > kDirectoryCount)
        Refuse(std::to_string(directoryCount) + " data directories (at most 16)");
    // The optional header has to hold the entries it claims: all 16 need 112 + 16 * 8 = 240 bytes.
    if (kOptionalFixedBytes + uint64_t(directoryCount) * 8 > h.optionalBytes)
        Refuse(std::to_string(directoryCount) + " data directories do not fit the optional header");
    // Directories past directoryCount keep their zero defaults and so count as absent.
    for (uint32_t i = 0; i < directoryCount; ++i) {
        h.directories[i].rva = file.U32(opt + kOptionalFixedBytes + 8 * i, "data directory");
        h.directories[i].size = file.U32(opt + kOptionalFixedBytes + 8 * i + 4, "data directory");
    }

    // For a PE header at 0x80, an optional header of 240 bytes and three sections, the optional
    // header starts at 0x98, the table at 0x188, and it ends at 0x200; the header size must then
    // be at least 0x200.
    const uint64_t tableEnd = opt + h.optionalBytes + uint64_t(h.sectionCount) * kSectionHeaderBytes;
    file.Need(opt + h.optionalBytes, uint64_t(h.sectionCount) * kSectionHeaderBytes, "section table");
    if (h.headerBytes < tableEnd || h.headerBytes > file.size)
        Refuse("header size " + Hex(h.headerBytes) + " does not cover the section table (ends at " + Hex(tableEnd) +
               ") within the file");
    // Tests the rounded size because Load protects the header region up to the next section
    // boundary.
    if (AlignUp(h.headerBytes, h.sectionAlignment) > h.imageBytes)
        Refuse("header size " + Hex(h.headerBytes) + " does not fit the image size " + Hex(h.imageBytes));
    return h;
}

struct RawSection {
    PeSection section;
    uint32_t fileOffset = 0, fileBytes = 0;  // bytes copied from the file
};

// Turns the section table into checked copy ranges. Requiring each section to start at or after
// the end of the previous one rules out overlap in a single pass, and also means that sections
// must be listed by ascending address.
std::vector<RawSection> ReadSections(const Bytes& file, const Headers& h) {
    std::vector<RawSection> out;
    uint64_t next = AlignUp(h.headerBytes, h.sectionAlignment);  // first RVA free for a section
    const uint64_t table = uint64_t(h.peOffset) + 4 + kFileHeaderBytes + h.optionalBytes;
    for (int i = 0; i < h.sectionCount; ++i) {
        const uint64_t at = table + uint64_t(i) * kSectionHeaderBytes;
        // A section name may use all eight bytes without a terminator; the ninth byte supplies
        // one.
        char name[9] = {};
        std::memcpy(name, file.data + at, 8);  // inside the checked section table
        RawSection s;
        s.section.name = name;
        const std::string label = "section " + std::to_string(i) + " (" + s.section.name + ")";
        const uint32_t virtualSize = file.U32(at + 8, "section size");
        const uint32_t rva = file.U32(at + 12, "section address");
        const uint32_t rawSize = file.U32(at + 16, "section raw size");
        const uint32_t rawOffset = file.U32(at + 20, "section raw offset");
        const uint32_t flags = file.U32(at + 36, "section characteristics");

        s.section.rva = rva;
        // A zero virtual size falls back to the raw size, so the section still gets its file
        // contents.
        s.section.size = virtualSize != 0 ? virtualSize : rawSize;
        // 64-bit: a size near 4 GiB rounds up past what 32 bits hold.
        const uint64_t span = AlignUp(s.section.size, h.sectionAlignment);
        if (rva % h.sectionAlignment != 0)
            Refuse(label + " at RVA " + Hex(rva) + " is not aligned to the section alignment");
        if (rva < next)
            Refuse(label + " at RVA " + Hex(rva) + " overlaps the headers or the section before it (free from " +
                   Hex(next) + ")");
        if (uint64_t(rva) + span > h.imageBytes)
            Refuse(label + " (RVA " + Hex(rva) + ", " + Hex(s.section.size) + " bytes) does not fit the image size " +
                   Hex(h.imageBytes));
        if (rawSize != 0 && (uint64_t(rawOffset) + rawSize > file.size))
            Refuse(label + " raw data (" + Hex(rawOffset) + " + " + Hex(rawSize) + ") runs past the end of the file (" +
                   Hex(file.size) + " bytes)");
        // Code never needs to be writable here: relocations are applied before the final
        // protections are set.
        if ((flags & kScnWrite) && (flags & kScnExecute)) Refuse(label + " is both writable and executable");
        if (flags & kScnShared) Refuse(label + " is shared between processes");
        s.section.access = ((flags & kScnRead) ? kPeRead : 0) | ((flags & kScnWrite) ? kPeWrite : 0) |
                           ((flags & kScnExecute) ? kPeExecute : 0);
        s.fileOffset = rawOffset;
        // Raw data is often padded for file alignment, so no more than the section's own size is
        // copied. A size of 0x1234 with 0x1400 raw bytes copies 0x1234; a size of 0x3000 with
        // 0x200 raw bytes copies 0x200, and the rest keeps the zeros of the fresh mapping.
        s.fileBytes = rawSize < s.section.size ? rawSize : s.section.size;
        s.section.mapped = uint32_t(span);  // fits: within the image size
        // At alignment 0x1000, a section at 0x1000 of 0x1234 bytes spans 0x2000, so the next may
        // start at 0x3000.
        next = uint64_t(rva) + span;
        out.push_back(s);
    }
    return out;
}

// The section that holds [rva, rva + count) whole, or null.
const PeSection* Holding(const std::vector<PeSection>& sections, uint64_t rva, uint64_t count) {
    // Tests against the stated size, not the mapped span, so the padding after a section belongs
    // to none. The subtractions cannot underflow, because each follows the comparison that guards
    // it.
    for (const PeSection& s : sections)
        if (rva >= s.rva && rva - s.rva <= s.size && count <= s.size - (rva - s.rva)) return &s;
    return nullptr;
}

// The throwing form of Holding. The reference points into the caller's vector and lasts only as
// long as that vector is unchanged.
const PeSection& Within(const std::vector<PeSection>& sections, uint64_t rva, uint64_t count,
                        const std::string& what) {
    const PeSection* s = Holding(sections, rva, count);
    if (!s) Refuse(what + " (RVA " + Hex(rva) + ", " + Hex(count) + " bytes) lies outside every section");
    return *s;
}

// Runs before anything is mapped. Later steps may therefore take the export and relocation
// directories, when present, to lie whole inside one section.
void CheckDirectories(const Headers& h, const std::vector<PeSection>& sections) {
    // What a self-contained DLL never has, and this loader would have to act on.
    for (int d : {kImport, kTls, kLoadConfig, kBoundImport, kIat, kDelayImport, kClr})
        if (h.directories[d].Present())
            Refuse(std::string(kDirectoryNames[d]) + " directory (RVA " + Hex(h.directories[d].rva) + ", " +
                   Hex(h.directories[d].size) + " bytes): not supported");
    // The certificate table is addressed by file offset and never mapped;
    // every other directory must lie inside a section.
    for (int d = 0; d < kDirectoryCount; ++d)
        if (d != kCertificate && h.directories[d].Present())
            Within(sections, h.directories[d].rva, h.directories[d].size, std::string("the ") + kDirectoryNames[d] + " directory");
}

// Moves stored absolute addresses from the preferred base to the actual one. The sections must
// already be copied and still writable. The directory is a run of blocks, each an 8-byte header
// followed by 2-byte entries for one page.
void ApplyRelocations(PeImage& image, const Headers& h) {
    const DataDirectory dir = h.directories[kBaseReloc];
    if (!dir.Present()) return;
    const Bytes mapped{image.base, image.size, "image"};
    // Unsigned wraparound makes this work in both directions. If the preferred base is 0x180000000
    // and the image lands at 0x100000000, adding delta turns a stored 0x180001000 into
    // 0x100001000.
    const uint64_t delta = reinterpret_cast<uintptr_t>(image.base) - h.imageBase;
    uint64_t at = 0;
    while (at < dir.size) {
        if (dir.size - at < 8) Refuse("relocation block at RVA " + Hex(dir.rva + at) + " is cut short");
        const uint32_t page = mapped.U32(dir.rva + at, "relocation block");
        const uint32_t blockBytes = mapped.U32(dir.rva + at + 4, "relocation block");
        // A block smaller than its own header could stall the loop, at size 0 for ever, and an odd
        // size would split an entry.
        if (blockBytes < 8 || blockBytes % 2 != 0)
            Refuse("relocation block at RVA " + Hex(dir.rva + at) + " has a size of " + Hex(blockBytes));
        if (blockBytes > dir.size - at)
            Refuse("relocation block at RVA " + Hex(dir.rva + at) + " runs past the end of the relocation directory");
        for (uint64_t e = at + 8; e < at + blockBytes; e += 2) {
            // The top four bits are the type and the low twelve the offset in the page: entry
            // 0xA010 in page 0x2000 is a DIR64 fixup at RVA 0x2010.
            const uint16_t entry = mapped.U16(dir.rva + e, "relocation entry");
            const int type = entry >> 12;
            const uint64_t target = uint64_t(page) + (entry & 0xFFFu);
            // Skipped before the section check, as the target of a padding entry means nothing.
            if (type == kRelocAbsolute) continue;
            if (type != kRelocDir64)
                Refuse("relocation type " + std::to_string(type) + " at RVA " + Hex(target) + " is not supported (DIR64 only)");
            // All eight bytes must fall in one section, which keeps fixups out of the headers and
            // the gaps.
            Within(image.sections, target, 8, "DIR64 relocation");
            uint64_t value;
            // Copied through a local because the target need not be 8-byte aligned.
            std::memcpy(&value, image.base + target, 8);
            value += delta;
            std::memcpy(image.base + target, &value, 8);
            image.relocations.push_back(uint32_t(target));
        }
        at += blockBytes;
    }
}

// Resolves each name through three tables: name i pairs with ordinal entry i, whose value indexes
// the address table. Must run before protections are set, since it reads the tables through the
// mapping. Functions exported by ordinal alone are not recorded.
void ReadExports(PeImage& image, const Headers& h) {
    const DataDirectory dir = h.directories[kExport];
    if (!dir.Present()) return;
    if (dir.size < kExportDirectoryBytes) Refuse("export directory of " + Hex(dir.size) + " bytes is too small");
    const Bytes mapped{image.base, image.size, "image"};
    const uint32_t functionCount = mapped.U32(dir.rva + 20, "export address count");
    const uint32_t nameCount = mapped.U32(dir.rva + 24, "export name count");
    const uint32_t functions = mapped.U32(dir.rva + 28, "export address table");
    const uint32_t names = mapped.U32(dir.rva + 32, "export name table");
    const uint32_t ordinals = mapped.U32(dir.rva + 36, "export ordinal table");
    // Addresses and names are 4-byte RVAs and ordinals are 2-byte indexes; the products are taken
    // in 64 bits so that a huge count cannot wrap to a small one.
    if (functionCount != 0) Within(image.sections, functions, uint64_t(functionCount) * 4, "the export address table");
    if (nameCount != 0) {
        Within(image.sections, names, uint64_t(nameCount) * 4, "the export name table");
        Within(image.sections, ordinals, uint64_t(nameCount) * 2, "the export ordinal table");
    }
    for (uint32_t i = 0; i < nameCount; ++i) {
        const uint32_t nameRva = mapped.U32(names + 4ull * i, "export name");
        const PeSection& s = Within(image.sections, nameRva, 1, "export name " + std::to_string(i));
        const char* text = reinterpret_cast<const char*>(image.base + nameRva);
        // Bytes left in the section, which bounds the scan for the terminator. In a section at
        // 0x3000 of 0x200 bytes, a name at 0x31F0 has 0x10 bytes, so at most 15 characters and the
        // terminator.
        const size_t room = s.rva + s.size - nameRva;
        const size_t length = strnlen(text, room);
        if (length == room) Refuse("export name " + std::to_string(i) + " at RVA " + Hex(nameRva) + " is not terminated in its section");
        const std::string name(text, length);
        // Already a zero-based index into the address table; the directory's ordinal base plays no
        // part.
        const uint16_t index = mapped.U16(ordinals + 2ull * i, "export ordinal");
        if (index >= functionCount)
            Refuse("export " + name + " has ordinal index " + std::to_string(index) + " beyond the " +
                   std::to_string(functionCount) + "-entry address table");
        const uint32_t rva = mapped.U32(functions + 4ull * index, "export address");
        // PE marks a forwarder by an address inside the export directory itself, where a
        // "DLL.name" string stands instead of code.
        if (rva >= dir.rva && rva - dir.rva < dir.size)
            Refuse("export " + name + " is forwarded to another DLL: not supported");
        if (rva == 0 || !Holding(image.sections, rva, 1))
            Refuse("export " + name + " at RVA " + Hex(rva) + " lies outside every section");
        if (!image.exports.emplace(name, rva).second) Refuse("export " + name + " is named twice");
    }
}

// Access without any of the three bits gives 0, which is PROT_NONE.
int Protection(int access) {
    return ((access & kPeRead) ? PROT_READ : 0) | ((access & kPeWrite) ? PROT_WRITE : 0) |
           ((access & kPeExecute) ? PROT_EXEC : 0);
}

// Callers pass page-aligned addresses, as mprotect requires; this follows from the section
// alignment being at least a page. An empty section has nothing to protect and is skipped.
void Protect(uint8_t* at, size_t bytes, int prot) {
    if (bytes != 0 && mprotect(at, bytes, prot) != 0) Refuse("mprotect failed: " + std::string(std::strerror(errno)));
}

}  // namespace

// The assignment looks at this object's base first, so base has to start out null.
PeImage::PeImage(PeImage&& other) noexcept { *this = std::move(other); }

// Unmaps what this object held, then takes over the other's mapping and leaves its base null, so
// that one object alone unmaps each image. The mapping does not move, and addresses obtained from
// it stay valid.
PeImage& PeImage::operator=(PeImage&& other) noexcept {
    if (this != &other) {
        if (base) munmap(base, size);
        base = std::exchange(other.base, nullptr);
        size = std::exchange(other.size, 0);
        preferredBase = other.preferredBase;
        headerBytes = other.headerBytes;
        sections = std::move(other.sections);
        relocations = std::move(other.relocations);
        exports = std::move(other.exports);
    }
    return *this;
}

// Ends the life of every address handed out by Export for this image.
PeImage::~PeImage() {
    if (base) munmap(base, size);
}

namespace PeLoader {

// Input is copied, so the caller may free data once this returns. The checks that need only the
// file come before the mapping, those that read the loaded image after it.
PeImage Load(const uint8_t* data, size_t size) {
    const Bytes file{data, size, "file"};
    const Headers h = ReadHeaders(file);
    const std::vector<RawSection> raw = ReadSections(file, h);

    PeImage image;
    image.preferredBase = h.imageBase;
    image.headerBytes = h.headerBytes;
    for (const RawSection& r : raw) image.sections.push_back(r.section);
    CheckDirectories(h, image.sections);

    // Private, writable and not executable while it is being filled. The fresh pages are zero,
    // which supplies the part of each section that has no file data.
    void* at = mmap(nullptr, h.imageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) Refuse("cannot map " + Hex(h.imageBytes) + " bytes: " + std::strerror(errno));
    // Ownership passes to image at once, so a refusal in any later step unmaps the memory.
    image.base = static_cast<uint8_t*>(at);
    image.size = h.imageBytes;
    // Checked above: the headers and every raw range lie inside the file,
    // every section inside the image.
    std::memcpy(image.base, data, h.headerBytes);
    for (const RawSection& r : raw)
        if (r.fileBytes != 0) std::memcpy(image.base + r.section.rva, data + r.fileOffset, r.fileBytes);

    ApplyRelocations(image, h);
    ReadExports(image, h);

    // Nothing is reachable but what the headers describe: the headers read
    // only, each section as it asks, every gap not at all.
    Protect(image.base, image.size, PROT_NONE);
    // Relies on the whole image having just been closed: only the headers and sections are opened
    // again.
    Protect(image.base, AlignUp(h.headerBytes, h.sectionAlignment), PROT_READ);
    for (const PeSection& s : image.sections) {
        Protect(image.base + s.rva, s.mapped, Protection(s.access));
        // The code was written as data, and Arm64 does not keep the instruction cache in step with
        // such writes; without this the processor could run stale instructions.
        if (s.access & kPeExecute)
            __builtin___clear_cache(reinterpret_cast<char*>(image.base + s.rva),
                                    reinterpret_cast<char*>(image.base + s.rva + s.size));
    }
    return image;
}

// Reads the whole file into memory and adds the path to any refusal, since Load knows only the
// bytes.
PeImage LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PeRefused(path + ": cannot be read");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return Load(bytes.data(), bytes.size());
    } catch (const PeRefused& e) {
        throw PeRefused(path + ": " + e.what());
    }
}

// Needs the exact exported name and gives null if there is none. The address lies in the image's
// mapping, so the image must outlive its use.
void* Export(const PeImage& image, const std::string& name) {
    const auto it = image.exports.find(name);
    return it == image.exports.end() ? nullptr : image.base + it->second;
}

// Gives null for the headers and for padding after a section, although those pages may be mapped.
const PeSection* SectionAt(const PeImage& image, uint32_t rva) { return Holding(image.sections, rva, 1); }

}  // namespace PeLoader

}  // namespace hostsim

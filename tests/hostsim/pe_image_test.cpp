// The PE loader: an image made here mapped, relocated and protected, every
// kind of damaged image refused with its reason, and (when the build names
// one) the shipping Arm64 DLL itself. Protections are tested by behaviour:
// qemu's /proc/self/maps does not show the execute bit.
#include <gtest/gtest.h>
#include <layerblend/layerblend.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostsim/pe_builder.h"
#include "pe_image.h"

namespace {

using namespace pe_builder;
using hostsim::PeImage;
using hostsim::PeLoader::Export;
using hostsim::PeLoader::Load;
using hostsim::PeRefused;

// The returned image has to stand on its own: callers pass a temporary such as LoadBytes(Build()),
// and that vector is gone by the time they read sections, exports and mapped bytes.
PeImage LoadBytes(const std::vector<uint8_t>& f) { return Load(f.data(), f.size()); }

// The refusal text, or "" when the image loads.
std::string RefusalOf(const std::vector<uint8_t>& f) {
    // A successful load and a refusal share one return type, so a refusal must carry text to be
    // told apart from "". An exception other than PeRefused passes through and fails the calling
    // test.
    try {
        LoadBytes(f);
        return "";
    } catch (const PeRefused& e) {
        return e.what();
    }
}

// Fixed three-place text in the style of a maps listing. The bits are tested independently, so
// read plus execute gives "r-x" and a missing right keeps its place as a dash.
std::string AccessText(int access) {
    std::string s;
    s += (access & hostsim::kPeRead) ? 'r' : '-';
    s += (access & hostsim::kPeWrite) ? 'w' : '-';
    s += (access & hostsim::kPeExecute) ? 'x' : '-';
    return s;
}

// Entries follow the order of image.sections and each ends in a space, the last one too, so the
// expected strings in the tests also end in a space.
std::string SectionMap(const PeImage& image) {
    std::string s;
    for (const hostsim::PeSection& sec : image.sections) s += sec.name + ":" + AccessText(sec.access) + " ";
    return s;
}

// Each of these must kill the process: the page does not allow it.
void Write(volatile uint8_t* p) { *p = uint8_t(*p + 1); }
// Calls the address as a function without arguments. The death tests pass it pages that may be
// read, so that what has to stop it is the missing execute right.
void Jump(void* p) { reinterpret_cast<void (*)()>(p)(); }

TEST(PeImage, MapsRelocatesAndExportsAnImage) {
    const PeImage image = LoadBytes(Build());
    EXPECT_EQ(image.size, kImageBytes);
    // At the preferred base the relocation delta would be zero, and the pointer check below would
    // pass even if no relocation had been applied.
    EXPECT_NE(reinterpret_cast<uint64_t>(image.base), kImageBase) << "mapped where mmap chose";
    EXPECT_EQ(SectionMap(image), ".text:r-x .rdata:r-- .data:rw- .reloc:r-- ");

    // The absolute address now points at the function where it was mapped.
    ASSERT_EQ(image.relocations, std::vector<uint32_t>{kPointer});
    // Build stores 0x180001000 at RVA 0x2080. After loading, the same eight bytes must hold base +
    // 0x1000, that is, the stored value plus the distance between the real and the preferred base.
    // The copy through memcpy avoids reading a uint64_t through a byte pointer.
    uint64_t pointer;
    std::memcpy(&pointer, image.base + kPointer, 8);
    EXPECT_EQ(pointer, reinterpret_cast<uint64_t>(image.base + kRva[kText]));

    // The two names take different ways through the ordinal table: "answer" has index 0 and leads
    // to code at RVA 0x1000, "table" has index 1 and leads to data at RVA 0x2080. An unknown name
    // yields null rather than an exception.
    EXPECT_EQ(Export(image, "answer"), image.base + kRva[kText]);
    EXPECT_EQ(Export(image, "table"), image.base + kPointer);
    EXPECT_EQ(Export(image, "missing"), nullptr);
    EXPECT_EQ(image.exports.size(), 2u);

    // Code runs; data without raw bytes is zero and writable.
    EXPECT_EQ(reinterpret_cast<int (*)()>(Export(image, "answer"))(), 42);
    // The section has a raw size of 0, so the file supplies none of these bytes. Volatile makes
    // the loads and the store below really reach the mapped page.
    volatile uint8_t* data = image.base + kRva[kData];
    for (uint32_t i = 0; i < kDataBytes; ++i) EXPECT_EQ(data[i], 0) << "data byte " << i;
    data[0] = 7;
    EXPECT_EQ(data[0], 7);
}

TEST(PeImageDeathTest, PagesAllowOnlyWhatTheirSectionAsks) {
    // In this style gtest starts the test binary again for each death statement and runs this test
    // up to it. The child therefore loads its own image, and the addresses below are worked out
    // from the base that child got.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PeImage image = LoadBytes(Build());
    // The empty pattern matches any output, so what counts is that the process dies. Headers
    // belong to no section, which is why they need a check of their own.
    EXPECT_DEATH(Write(image.base), "") << "headers";
    EXPECT_DEATH(Write(image.base + kRva[kText]), "") << ".text";
    EXPECT_DEATH(Write(image.base + kRva[kRdata]), "") << ".rdata";
    EXPECT_DEATH(Write(image.base + kRva[kReloc]), "") << ".reloc";
    // .data is the one section here that can be written, so a jump into it shows that write
    // permission does not bring execute permission along.
    EXPECT_DEATH(Jump(image.base + kRva[kData]), "") << ".data";
    EXPECT_DEATH(Jump(image.base + kRva[kRdata]), "") << ".rdata";
}

// One way to spoil a valid image. The edit is applied to a fresh result of Build, and the reason
// is matched as a substring, so it may leave out the parts of the message that do not matter to
// the case.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* reason;
};

// Each entry should get past the checks before the one it names, which explains many of the
// values. With 90 sections the count is accepted, but the table needs 0x188 + 90 * 40 = 0xF98
// bytes of a 0xA00-byte file; 200 sections fail on the count itself. A raw offset of 0xFFFFFF00
// plus 0x200 would wrap to 0x100 in 32 bits and look valid, so the loader must add in a wider
// type. When a check is added or moved in the loader, an entry may start to report another reason.
const Damage kDamages[] = {
    {"file shorter than a DOS header", [](auto& f) { f.resize(32); }, "no MZ signature"},
    {"no MZ", [](auto& f) { f[0] = 'X'; }, "no MZ signature"},
    {"PE offset past the end", [](auto& f) { Put32(f, 0x3C, 0x10000); }, "PE signature at file offset 0x10000 lies past the end"},
    {"PE offset unaligned", [](auto& f) { Put32(f, 0x3C, kPeOffset + 4); }, "not 8-byte aligned"},
    {"no PE signature", [](auto& f) { f[kPeOffset] = 'X'; }, "no PE signature"},
    {"x64 machine", [](auto& f) { Put16(f, kCoff, 0x8664); }, "machine 0x8664 is not Arm64"},
    {"Arm64EC machine", [](auto& f) { Put16(f, kCoff, 0xA641); }, "machine 0xA641 is not Arm64"},
    {"no sections", [](auto& f) { Put16(f, kCoff + 2, 0); }, "0 sections"},
    {"too many sections", [](auto& f) { Put16(f, kCoff + 2, 200); }, "200 sections"},
    {"section table past the file", [](auto& f) { Put16(f, kCoff + 2, 90); }, "section table at file offset"},
    {"not an image", [](auto& f) { Put16(f, kCoff + 18, 0x2020); }, "not an executable image"},
    {"not a DLL", [](auto& f) { Put16(f, kCoff + 18, 0x0022); }, "not a DLL"},
    {"relocations stripped", [](auto& f) { Put16(f, kCoff + 18, 0x2023); }, "relocations are stripped"},
    {"optional header too small", [](auto& f) { Put16(f, kCoff + 16, 100); }, "too small for PE32+"},
    {"directories beyond the optional header", [](auto& f) { Put16(f, kCoff + 16, 200); }, "do not fit the optional header"},
    {"PE32", [](auto& f) { Put16(f, kOptional, 0x10B); }, "32-bit PE32 image"},
    {"unknown magic", [](auto& f) { Put16(f, kOptional, 0x30B); }, "magic 0x30B"},
    {"entry point", [](auto& f) { Put32(f, kOptional + 16, kRva[kText]); }, "entry point at RVA 0x1000"},
    {"section alignment below a page", [](auto& f) { Put32(f, kOptional + 32, 0x200); }, "section alignment 0x200"},
    {"section alignment not a power of two", [](auto& f) { Put32(f, kOptional + 32, 0x3000); }, "section alignment 0x3000"},
    {"file alignment above section alignment", [](auto& f) { Put32(f, kOptional + 36, 0x2000); }, "file alignment 0x2000"},
    {"image size not aligned", [](auto& f) { Put32(f, kOptional + 56, kImageBytes - 0x800); }, "image size 0x4800"},
    {"image size above the limit", [](auto& f) { Put32(f, kOptional + 56, 0xFFFFF000u); }, "image size 0xFFFFF000"},
    {"image too small for its sections", [](auto& f) { Put32(f, kOptional + 56, kImageBytes - 0x1000); },
     "(.reloc) (RVA 0x4000, 0xC bytes) does not fit the image size 0x4000"},
    {"17 data directories", [](auto& f) { Put32(f, kOptional + 108, 17); }, "17 data directories"},
    {"headers end inside the section table", [](auto& f) { Put32(f, kOptional + 60, 0x200); }, "does not cover the section table"},
    {"headers past the file", [](auto& f) { Put32(f, kOptional + 60, kFileBytes + 0x200); }, "does not cover the section table"},
    {"headers past the image", [](auto& f) {
         // The file has to grow first: a header size of 0x5800 in the 0xA00-byte file would be
         // refused for running past the file, before being compared with the image size of 0x5000.
         f.resize(0x6000);
         Put32(f, kOptional + 60, 0x5800);
     }, "header size 0x5800 does not fit the image size"},
    {"section not aligned", [](auto& f) { Put32(f, SectionHeader(kRdata) + 12, 0x2100); }, "(.rdata) at RVA 0x2100 is not aligned"},
    {"sections overlapping", [](auto& f) { Put32(f, SectionHeader(kRdata) + 12, kRva[kText]); }, "(.rdata) at RVA 0x1000 overlaps"},
    {"sections out of order", [](auto& f) { Put32(f, SectionHeader(kData) + 12, 0x1000); }, "(.data) at RVA 0x1000 overlaps"},
    {"section over the headers", [](auto& f) { Put32(f, SectionHeader(kText) + 12, 0); }, "(.text) at RVA 0x0 overlaps the headers"},
    {"section larger than the image", [](auto& f) { Put32(f, SectionHeader(kData) + 8, 0x10000); }, "(.data) (RVA 0x3000, 0x10000 bytes) does not fit"},
    {"raw data past the file", [](auto& f) { Put32(f, SectionHeader(kReloc) + 16, 0x400); }, "(.reloc) raw data (0x800 + 0x400) runs past the end"},
    {"raw offset past the file", [](auto& f) { Put32(f, SectionHeader(kText) + 20, 0xFFFFFF00u); }, "(.text) raw data (0xFFFFFF00 + 0x200) runs past"},
    {"writable code", [](auto& f) { Put32(f, SectionHeader(kText) + 36, 0xE0000020u); }, "(.text) is both writable and executable"},
    {"shared data", [](auto& f) { Put32(f, SectionHeader(kData) + 36, 0xD0000040u); }, "(.data) is shared between processes"},
    {"imports", [](auto& f) { Put32(f, Directory(1), kRva[kRdata]), Put32(f, Directory(1) + 4, 20); }, "import directory (RVA 0x2000, 0x14 bytes): not supported"},
    {"import address table", [](auto& f) { Put32(f, Directory(12), kRva[kRdata]), Put32(f, Directory(12) + 4, 8); }, "import address table directory"},
    {"thread-local storage", [](auto& f) { Put32(f, Directory(9), kRva[kRdata]), Put32(f, Directory(9) + 4, 40); }, "TLS directory"},
    {"load configuration", [](auto& f) { Put32(f, Directory(10), kRva[kRdata]), Put32(f, Directory(10) + 4, 8); }, "load configuration directory"},
    {"delay imports", [](auto& f) { Put32(f, Directory(13), kRva[kRdata]), Put32(f, Directory(13) + 4, 8); }, "delay import directory"},
    {"managed code", [](auto& f) { Put32(f, Directory(14), kRva[kRdata]), Put32(f, Directory(14) + 4, 8); }, "CLR runtime directory"},
    {"a directory past its section", [](auto& f) { Put32(f, Directory(3), kRva[kReloc]), Put32(f, Directory(3) + 4, 0x100); },
     "the exception directory (RVA 0x4000, 0x100 bytes) lies outside every section"},
    {"export directory outside the image", [](auto& f) { Put32(f, Directory(0), 0x10000); }, "the export directory (RVA 0x10000"},
    {"export directory too small", [](auto& f) { Put32(f, Directory(0) + 4, 0x10); }, "export directory of 0x10 bytes is too small"},
    {"export address table too long", [](auto& f) { Put32(f, FileOffset(kRdata, kExportDir + 20), 0x10000000); },
     "the export address table (RVA 0x2028, 0x40000000 bytes) lies outside"},
    {"export name table outside", [](auto& f) { Put32(f, FileOffset(kRdata, kExportDir + 32), 0x9000); }, "the export name table (RVA 0x9000"},
    {"export ordinal table outside", [](auto& f) { Put32(f, FileOffset(kRdata, kExportDir + 36), kRva[kRdata] + kRdataBytes - 2); },
     "the export ordinal table"},
    {"export name outside", [](auto& f) { Put32(f, FileOffset(kRdata, kNames + 4), 0x9000); }, "export name 1 (RVA 0x9000"},
    {"export name not terminated", [](auto& f) {
         // The relocation at RVA 0x2080 would lie outside the shortened .rdata and could be
         // reported instead of the name, so the relocation directory is removed.
         Put32(f, Directory(5), 0), Put32(f, Directory(5) + 4, 0);  // the absolute address is cut off too
         // The directory shrinks to its 40-byte fixed part. At its usual 0x80 bytes it would run
         // past the new section end at RVA 0x204E and be refused for that.
         Put32(f, Directory(0) + 4, 40);
         // The new size is 0x49 + 5 = 0x4E bytes, which ends right after the "e". The NUL is still
         // there in the raw data, so the search for it must stop at the section's virtual size and
         // not at the end of the file data.
         Put32(f, SectionHeader(kRdata) + 8, kName1 - kRva[kRdata] + 5);  // "table" without its NUL
     }, "export name 1 at RVA 0x2049 is not terminated"},
    {"ordinal beyond the address table", [](auto& f) { Put16(f, FileOffset(kRdata, kOrdinals + 2), 5); }, "export table has ordinal index 5 beyond the 2-entry"},
    {"forwarded export", [](auto& f) { Put32(f, FileOffset(kRdata, kFunctions + 4), kExportDir + 0x10); }, "export table is forwarded"},
    {"export outside every section", [](auto& f) { Put32(f, FileOffset(kRdata, kFunctions), 0x4800); }, "export answer at RVA 0x4800 lies outside"},
    {"export without an address", [](auto& f) { Put32(f, FileOffset(kRdata, kFunctions), 0); }, "export answer at RVA 0x0 lies outside"},
    {"export named twice", [](auto& f) { Put32(f, FileOffset(kRdata, kNames + 4), kName0); }, "export answer is named twice"},
    {"relocation directory past its section", [](auto& f) { Put32(f, Directory(5) + 4, 0x100); }, "the base relocation directory (RVA 0x4000, 0x100"},
    {"relocation block past the directory", [](auto& f) { Put32(f, FileOffset(kReloc, kRva[kReloc] + 4), 0x20); },
     "relocation block at RVA 0x4000 runs past the end of the relocation directory"},
    {"relocation block cut short", [](auto& f) {
         // The directory becomes 16 bytes long while its first block still takes 12. The 4 bytes
         // left at RVA 0x400C are too few for the 8-byte header of another block.
         Put32(f, Directory(5) + 4, kRelocBytes + 4);
         // The section must grow with the directory; otherwise the directory would be refused for
         // reaching past its section before any block is read.
         Put32(f, SectionHeader(kReloc) + 8, kRelocBytes + 4);
     }, "relocation block at RVA 0x400C is cut short"},
    {"relocation block of size 0", [](auto& f) { Put32(f, FileOffset(kReloc, kRva[kReloc] + 4), 0); }, "has a size of 0x0"},
    {"relocation block of odd size", [](auto& f) { Put32(f, FileOffset(kReloc, kRva[kReloc] + 4), 11); }, "has a size of 0xB"},
    {"HIGHLOW relocation", [](auto& f) { Put16(f, FileOffset(kReloc, kRva[kReloc] + 8), uint16_t((3 << 12) | 0x80)); },
     "relocation type 3 at RVA 0x2080 is not supported"},
    {"relocation outside every section", [](auto& f) { Put32(f, FileOffset(kReloc, kRva[kReloc]), 0x4800); },
     "DIR64 relocation (RVA 0x4880, 0x8 bytes) lies outside every section"},
    {"relocation across a section's end", [](auto& f) { Put16(f, FileOffset(kReloc, kRva[kReloc] + 8), uint16_t((10 << 12) | 0x84)); },
     "DIR64 relocation (RVA 0x2084, 0x8 bytes) lies outside every section"},
};

// Every case starts from a new image, so damage does not add up. An image that loads gives "", in
// which no reason is found, so that counts as a failure too.
TEST(PeImage, EveryDamagedImageIsRefusedWithItsReason) {
    for (const Damage& d : kDamages) {
        std::vector<uint8_t> f = Build();
        d.apply(f);
        const std::string have = RefusalOf(f);
        EXPECT_NE(have.find(d.reason), std::string::npos) << d.what << ": refused with \"" << have << "\", want \"" << d.reason << "\"";
    }
}

// This includes cuts that lose nothing but padding. The relocation block ends at file offset
// 0x80C, yet .reloc claims raw data up to 0xA00, so even a file of 0x9FF bytes must be refused.
TEST(PeImage, EveryTruncationIsRefused) {
    const std::vector<uint8_t> whole = Build();
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> f(whole.begin(), whole.begin() + long(n));
        // ASSERT ends the loop at the first length that loads, since its neighbours would probably
        // fail the same way and flood the log.
        ASSERT_NE(RefusalOf(f), "") << "the first " << n << " bytes loaded";
    }
}

// Seeded damage anywhere in the headers and tables: refused or loaded, never
// a read or write outside what the loader owns (the sanitizer build checks).
TEST(PeImage, RandomDamageIsRefusedOrLoadsConsistently) {
    // The output of mt19937 for a given seed is fixed by the C++ standard, and the draws below use
    // % instead of a library distribution, so a failing case number names the same bytes on every
    // platform.
    std::mt19937 rng(20261225);
    const std::vector<uint8_t> whole = Build();
    // Half-open ranges of file offsets: the headers up to 0x228, the used part of .rdata from
    // 0x600 to 0x688, and the relocation block from 0x800 to 0x80C. A region is drawn first and a
    // byte second, so the 12-byte block is hit about as often as the much longer headers.
    const std::vector<std::pair<size_t, size_t>> regions = {
        {0, kSectionTable + 40 * kSectionCount}, {kRaw[kRdata], kRaw[kRdata] + kRdataBytes}, {kRaw[kReloc], kRaw[kReloc] + kRelocBytes}};
    int loaded = 0;
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> f = whole;
        // One to four edits. Two of them may hit the same byte, and an edit may write the value
        // already there, so a case can end up with less damage than drawn.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const auto& r = regions[rng() % regions.size()];
            const size_t at = r.first + rng() % (r.second - r.first);
            // About a third of the edits write 0xFF, which readily turns offsets, sizes and counts
            // into huge values and so exercises the range checks and their overflow handling.
            f[at] = (rng() % 3 == 0) ? uint8_t(0xFF) : uint8_t(rng());
        }
        // A refusal is a valid outcome and is dropped. Another kind of exception leaves the loop
        // and fails the test.
        try {
            const PeImage image = LoadBytes(f);
            ++loaded;
            // Damage that was accepted must still leave exports that callers can use, so every
            // exported RVA has to fall inside a section.
            for (const auto& [name, rva] : image.exports)
                ASSERT_NE(hostsim::PeLoader::SectionAt(image, rva), nullptr) << "case " << i << ": " << name;
        } catch (const PeRefused&) {
        }
    }
    // Without this, a loader that refused every single case would pass the loop above.
    EXPECT_GT(loaded, 0) << "some damage is harmless (a time stamp, a version)";
}

#if defined(LAYERBLEND_ARM64_DLL)

// A file that cannot be opened yields an empty vector and no error, so a caller has to check for
// emptiness if it wants to report the path.
std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Read on the first call and shared by the tests of this process. It is const, so a test that
// wants to damage the image works on a copy.
const std::vector<uint8_t>& Dll() {
    static const std::vector<uint8_t> bytes = ReadFile(LAYERBLEND_ARM64_DLL);
    return bytes;
}

// The reference points into image.sections, so the image must outlive it. A missing name is
// recorded as a failure and the first section is returned to let the test go on, which requires an
// image with at least one section.
const hostsim::PeSection& Named(const PeImage& image, const std::string& name) {
    for (const hostsim::PeSection& s : image.sections)
        if (s.name == name) return s;
    ADD_FAILURE() << "no section " << name;
    return image.sections.front();
}

TEST(ShippingDll, MapsWithItsSectionsRelocatedAndItsExportsInCode) {
    // A wrong path shows up here as an empty vector. Stopping now reports the path instead of a
    // refusal about a missing signature.
    ASSERT_FALSE(Dll().empty()) << LAYERBLEND_ARM64_DLL;
    const PeImage image = LoadBytes(Dll());
    EXPECT_EQ(SectionMap(image), ".text:r-x .rdata:r-- .data:rw- .pdata:r-- .reloc:r-- ");
    // As with the built image, a load at the preferred base would leave the stored addresses right
    // without any relocation, and the range check below would prove nothing.
    EXPECT_NE(reinterpret_cast<uint64_t>(image.base), image.preferredBase);

    // Every adjusted address points into the image where it now lies.
    EXPECT_FALSE(image.relocations.empty());
    // The range is half open: base itself is allowed, base + size is not. An address the loader
    // had missed would still be relative to preferredBase.
    for (uint32_t rva : image.relocations) {
        uint64_t v;
        std::memcpy(&v, image.base + rva, 8);
        EXPECT_TRUE(v >= reinterpret_cast<uint64_t>(image.base) && v < reinterpret_cast<uint64_t>(image.base) + image.size)
            << "address at RVA 0x" << std::hex << rva << " is 0x" << v;
    }

    // The expected names come from a text file with one name per line. Sets make the order
    // irrelevant, and the comparison at the end catches both a lost export and an unexpected one.
    std::set<std::string> want;
    std::ifstream names(LAYERBLEND_ARM64_DLL_EXPORTS);
    for (std::string n; std::getline(names, n);)
        if (!n.empty()) want.insert(n);
    std::set<std::string> have;
    // Kept as a reference because the loop compares addresses: SectionAt must return this very
    // element of image.sections, not one that merely has the same name.
    const hostsim::PeSection& text = Named(image, ".text");
    for (const auto& [name, rva] : image.exports) {
        have.insert(name);
        EXPECT_EQ(hostsim::PeLoader::SectionAt(image, rva), &text) << name << " is not code";
    }
    EXPECT_EQ(have, want);
}

TEST(ShippingDllDeathTest, PagesAllowOnlyWhatTheirSectionAsks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PeImage image = LoadBytes(Dll());
    // The null check is needed before the death tests: writing through a null pointer would kill
    // the process as well, and the .text case would pass for the wrong reason.
    uint8_t* entry = static_cast<uint8_t*>(Export(image, "burst.initialize"));
    ASSERT_NE(entry, nullptr);
    EXPECT_DEATH(Write(image.base), "") << "headers";
    EXPECT_DEATH(Write(entry), "") << ".text";
    EXPECT_DEATH(Write(image.base + Named(image, ".rdata").rva), "") << ".rdata";
    EXPECT_DEATH(Jump(image.base + Named(image, ".data").rva), "") << ".data";
    // The counterpart to the deaths above: this write must succeed in the test process itself.
    // Volatile keeps both the load and the store, and putting the same value back leaves the
    // library's data unchanged.
    volatile uint8_t* data = image.base + Named(image, ".data").rva;
    data[0] = data[0];
}

#if defined(__aarch64__)
// Limited to Arm64 hosts because the mapped instructions run directly. The three pointer arguments
// travel in the same registers under the Windows and the Linux calling conventions, so an ordinary
// function pointer is enough.
TEST(ShippingDll, ItsCodeRunsAsPlainArm64Functions) {
    const PeImage image = LoadBytes(Dll());
    auto normal = reinterpret_cast<LAYERBLEND_FORM_Pixel>(Export(image, "ccc5f9dabfd031c54db57eb2d49e7441"));
    ASSERT_NE(normal, nullptr);
    // Over an opaque backdrop the exact result is 200 + (100 - 200) * 128 / 255 = 149.8. The
    // expected 149 shows that the fraction is dropped and not rounded to 150.
    const Pixel32 b{200, 200, 200, 255}, s{100, 100, 100, 128};
    Pixel32 r{};
    normal(&b, &s, &r);
    // Comparing vectors of int makes a failure print the four channels as numbers.
    EXPECT_EQ((std::vector<int>{r.r, r.g, r.b, r.a}), (std::vector<int>{149, 149, 149, 255}));
}
#endif

// Damage to the real image, where it is: its first relocation, its machine,
// its directories, its length.
TEST(ShippingDll, DamagedCopiesAreRefused) {
    const std::vector<uint8_t>& dll = Dll();
    // Here the header positions are read from the file, since the constants of pe_builder hold for
    // the built image alone. The optional header starts 24 bytes on, after the 4-byte signature
    // and the 20-byte COFF header.
    const uint32_t pe = Get32(dll, 0x3C);
    const uint32_t opt = pe + 24;
    // The edits capture pe and opt by reference, so they must run while this test is active. The
    // import case borrows the export directory's RVA: it lies inside a section, which leaves the
    // mere presence of imports as the ground for refusal.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        const char* reason;
    } cases[] = {
        {"x64 machine", [&](auto& f) { Put16(f, pe + 4, 0x8664); }, "machine 0x8664"},
        {"an import directory", [&](auto& f) { Put32(f, opt + 112 + 8, Get32(f, opt + 112)), Put32(f, opt + 112 + 12, 20); }, "import directory"},
        {"half the file", [&](auto& f) { f.resize(f.size() / 2); }, "runs past the end of the file"},
        {"a relocation block past its directory", [&](auto& f) {
             // The relocation directory is the last section's raw data.
             const uint32_t relocRva = Get32(f, opt + 112 + 5 * 8);
             // Section count, a little-endian 16-bit field assembled from its two bytes.
             const uint16_t sections = uint16_t(f[pe + 6] | (f[pe + 7] << 8));
             // Headers are 40 bytes each and start after a 240-byte optional header. With five
             // sections the last one is at opt + 240 + 160.
             const size_t last = opt + 240 + 40u * (sections - 1u);
             // Guards the assumption that the last section is the relocation section. If it fails,
             // ASSERT leaves just this lambda, but the failure is recorded and the loop continues
             // with an unedited copy.
             ASSERT_EQ(Get32(f, last + 12), relocRva);
             // The field at +20 is the section's raw file offset, and 4 bytes into the first block
             // is its size. 0x10000 is a multiple of 4, so it is not turned away as an odd size
             // before its end is compared with the directory's.
             Put32(f, Get32(f, last + 20) + 4, 0x10000);
         }, "runs past the end of the relocation directory"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the shared bytes from Dll() intact and the cases
        // independent of one another.
        std::vector<uint8_t> f = dll;
        c.apply(f);
        const std::string have = RefusalOf(f);
        EXPECT_NE(have.find(c.reason), std::string::npos) << c.what << ": refused with \"" << have << "\"";
    }
}

#endif  // LAYERBLEND_ARM64_DLL

}  // namespace

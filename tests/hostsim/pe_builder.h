// A small but complete PE32+ Arm64 DLL, built byte by byte, for the PE
// loader's tests: headers, a code section holding one function in the
// running host's own instructions (so that it can be called natively and
// under qemu), read-only data with the export directory and an absolute
// address, zero-filled writable data, and base relocations. Every offset a
// test damages is named here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pe_builder {

// File layout.
constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kCoff = kPeOffset + 4;
constexpr uint32_t kOptional = kCoff + 20;
constexpr uint32_t kDirectories = kOptional + 112;
constexpr uint32_t kSectionTable = kOptional + 240;
constexpr uint32_t kHeaderBytes = 0x400;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint64_t kImageBase = 0x180000000ull;

// Sections: index, RVA, file offset.
enum Section : int { kText, kRdata, kData, kReloc, kSectionCount };
constexpr uint32_t kRva[kSectionCount] = {0x1000, 0x2000, 0x3000, 0x4000};
constexpr uint32_t kRaw[kSectionCount] = {0x400, 0x600, 0, 0x800};
constexpr uint32_t kImageBytes = 0x5000;
constexpr uint32_t kFileBytes = 0xA00;

// Inside .rdata: the export directory, its tables and names, then a 64-bit
// absolute address of the function, which the relocation adjusts.
constexpr uint32_t kExportDir = kRva[kRdata];
constexpr uint32_t kExportDirBytes = 0x80;
constexpr uint32_t kFunctions = kExportDir + 40;  // 2 entries
constexpr uint32_t kNames = kFunctions + 8;       // 2 entries
constexpr uint32_t kOrdinals = kNames + 8;        // 2 entries
constexpr uint32_t kDllName = kOrdinals + 4;      // "t.dll"
constexpr uint32_t kName0 = kDllName + 6;         // "answer"
constexpr uint32_t kName1 = kName0 + 7;           // "table"
constexpr uint32_t kPointer = kExportDir + kExportDirBytes;
constexpr uint32_t kRdataBytes = kExportDirBytes + 8;
constexpr uint32_t kDataBytes = 0x20;
constexpr uint32_t kRelocBytes = 12;  // one block: header, DIR64, ABSOLUTE padding

// The host's own "return 42".
#if defined(__x86_64__)
const std::vector<uint8_t> kAnswerCode = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
#elif defined(__aarch64__)
const std::vector<uint8_t> kAnswerCode = {0x40, 0x05, 0x80, 0x52, 0xC0, 0x03, 0x5F, 0xD6};  // mov w0, #42; ret
#else
#error "no code for this host"
#endif

inline void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }
inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }
inline void Put64(std::vector<uint8_t>& f, size_t at, uint64_t v) { std::memcpy(&f[at], &v, 8); }
inline uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, &f[at], 4);
    return v;
}

// File offsets of fields a test changes.
inline size_t SectionHeader(int s) { return kSectionTable + 40u * uint32_t(s); }
inline size_t Directory(int d) { return kDirectories + 8u * uint32_t(d); }
// The file offset of an RVA inside a section with raw data.
inline size_t FileOffset(int s, uint32_t rva) { return kRaw[s] + (rva - kRva[s]); }

inline std::vector<uint8_t> Build() {
    std::vector<uint8_t> f(kFileBytes, 0);
    f[0] = 'M', f[1] = 'Z';
    Put32(f, 0x3C, kPeOffset);
    Put32(f, kPeOffset, 0x00004550);
    Put16(f, kCoff, 0xAA64);
    Put16(f, kCoff + 2, kSectionCount);
    Put16(f, kCoff + 16, 240);
    Put16(f, kCoff + 18, 0x2022);  // DLL, executable image, large address aware
    Put16(f, kOptional, 0x20B);
    Put64(f, kOptional + 24, kImageBase);
    Put32(f, kOptional + 32, kSectionAlignment);
    Put32(f, kOptional + 36, kFileAlignment);
    Put32(f, kOptional + 56, kImageBytes);
    Put32(f, kOptional + 60, kHeaderBytes);
    Put16(f, kOptional + 70, 0x0160);  // dynamic base, high-entropy VA, NX
    Put32(f, kOptional + 108, 16);
    Put32(f, Directory(0), kExportDir);
    Put32(f, Directory(0) + 4, kExportDirBytes);
    Put32(f, Directory(5), kRva[kReloc]);
    Put32(f, Directory(5) + 4, kRelocBytes);

    const struct {
        const char* name;
        uint32_t size, rawBytes, flags;
    } sections[kSectionCount] = {
        {".text", uint32_t(kAnswerCode.size()), kFileAlignment, 0x60000020},
        {".rdata", kRdataBytes, kFileAlignment, 0x40000040},
        {".data", kDataBytes, 0, 0xC0000040},
        {".reloc", kRelocBytes, kFileAlignment, 0x42000040},
    };
    for (int s = 0; s < kSectionCount; ++s) {
        const size_t h = SectionHeader(s);
        std::memcpy(&f[h], sections[s].name, std::strlen(sections[s].name));
        Put32(f, h + 8, sections[s].size);
        Put32(f, h + 12, kRva[s]);
        Put32(f, h + 16, sections[s].rawBytes);
        Put32(f, h + 20, kRaw[s]);
        Put32(f, h + 36, sections[s].flags);
    }

    std::memcpy(&f[kRaw[kText]], kAnswerCode.data(), kAnswerCode.size());

    auto at = [](uint32_t rva) { return FileOffset(kRdata, rva); };
    Put32(f, at(kExportDir + 12), kDllName);
    Put32(f, at(kExportDir + 16), 1);  // ordinal base
    Put32(f, at(kExportDir + 20), 2);
    Put32(f, at(kExportDir + 24), 2);
    Put32(f, at(kExportDir + 28), kFunctions);
    Put32(f, at(kExportDir + 32), kNames);
    Put32(f, at(kExportDir + 36), kOrdinals);
    Put32(f, at(kFunctions), kRva[kText]);
    Put32(f, at(kFunctions + 4), kPointer);  // a data export
    Put32(f, at(kNames), kName0);            // names in ascending order
    Put32(f, at(kNames + 4), kName1);
    Put16(f, at(kOrdinals), 0);
    Put16(f, at(kOrdinals + 2), 1);
    std::memcpy(&f[at(kDllName)], "t.dll", 6);
    std::memcpy(&f[at(kName0)], "answer", 7);
    std::memcpy(&f[at(kName1)], "table", 6);
    Put64(f, at(kPointer), kImageBase + kRva[kText]);

    const size_t r = kRaw[kReloc];
    Put32(f, r, kRva[kRdata]);
    Put32(f, r + 4, kRelocBytes);
    Put16(f, r + 8, uint16_t((10 << 12) | (kPointer - kRva[kRdata])));
    Put16(f, r + 10, 0);
    return f;
}

}  // namespace pe_builder

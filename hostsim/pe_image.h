// Maps a Windows Arm64 DLL (PE32+) into this process, so that a Linux host
// on Arm64 (or under qemu) can call the shipping artefact itself: its
// functions are plain AAPCS64 functions once the image sits in memory with
// its sections at their RVAs, its absolute addresses relocated and its pages
// protected as its section headers say.
//
// Only what such a self-contained DLL needs is supported: no imports, no
// thread-local storage, no load configuration, no entry point, no forwarded
// exports, and no relocation type besides DIR64. Every header field, file
// offset and RVA is checked before it is used; anything out of range or
// unsupported is refused with a PeRefused naming the reason. The image is
// always mapped where mmap puts it, never at its preferred base, so the
// relocations are always applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

struct PeRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Page protection of a mapped range, as the section headers ask for it.
enum PeAccess : int { kPeRead = 1, kPeWrite = 2, kPeExecute = 4 };

struct PeSection {
    std::string name;
    uint32_t rva = 0;
    uint32_t size = 0;    // bytes in use (VirtualSize, or the raw size when that is 0)
    uint32_t mapped = 0;  // bytes protected as below: size rounded up to the section alignment
    int access = 0;       // PeAccess bits
};

// A mapped image. Move-only; unmapped when destroyed.
struct PeImage {
    PeImage() = default;
    PeImage(PeImage&& other) noexcept;
    PeImage& operator=(PeImage&& other) noexcept;
    PeImage(const PeImage&) = delete;
    PeImage& operator=(const PeImage&) = delete;
    ~PeImage();

    uint8_t* base = nullptr;
    size_t size = 0;  // SizeOfImage
    uint64_t preferredBase = 0;
    uint32_t headerBytes = 0;           // mapped read-only at base
    std::vector<PeSection> sections;    // in RVA order
    std::vector<uint32_t> relocations;  // RVAs of the DIR64 slots that were adjusted
    std::map<std::string, uint32_t> exports;  // name -> RVA
};

namespace PeLoader {

// Maps the image held in file[0, size). Throws PeRefused.
PeImage Load(const uint8_t* file, size_t size);
// Reads the file at path and maps it; a refusal names the path.
PeImage LoadFile(const std::string& path);
// The address of an export, or null when the image has no such name.
void* Export(const PeImage& image, const std::string& name);
// The section holding rva, or null.
const PeSection* SectionAt(const PeImage& image, uint32_t rva);

}  // namespace PeLoader

}  // namespace hostsim

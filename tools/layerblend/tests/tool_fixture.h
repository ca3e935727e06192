// Helpers for the end-to-end tests: running the built tool, scratch
// directories, and writing stacks (directories and OpenRaster zips) and
// PNGs to feed it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>
#include "oracle.h"  // SamePicture

namespace layerblend::cli::test {

using namespace layerblend::documents;
using namespace layerblend::documents::test;

struct RunResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally (a crash)
    std::string out, err;
};

// Runs the built tool with `args`; the library is the one this build made
// unless LAYERBLEND_LIBRARY says otherwise.
RunResult RunTool(const std::vector<std::string>& args);
// The same with stdout and stderr on one pseudo-terminal, whose output
// arrives in `err`.
RunResult RunToolOnTerminal(const std::vector<std::string>& args);

std::string ReadText(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Names in a directory, sorted.
std::vector<std::string> ListDirectory(const std::string& path);

// A picture filled with one colour.
Image Filled(int32_t w, int32_t h, Pixel32 colour);
// The example stack in the source tree.
std::string ExampleStack();
// A file that make_psd_cases.py wrote at build time ("twins/masks.psd").
std::string PsdCase(const std::string& name);
// Decodes a PNG written by the tool (default limits).
Image LoadPng(const std::string& path);

// An OpenRaster zip of `files` (name -> bytes), mimetype first.
void WriteOra(const std::string& path, const std::map<std::string, std::vector<uint8_t>>& files);
// Every file of a zip, by name.
std::map<std::string, std::vector<uint8_t>> ReadZip(const std::string& path);

// A fresh scratch directory per test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // A stack directory `name` holding stack.xml and the given PNGs.
    std::string MakeStackDir(const std::string& name, const std::string& xml,
                             const std::map<std::string, Image>& layers);

    std::string dir_;
};

}  // namespace layerblend::cli::test

#!/usr/bin/env bash
# The C# binding on Mono: the binding assembly (.NET Standard 2.1) with its
# entry declarations generated from exports.h, the host-side call frame, the
# NUnit tests (both failure routes), the examples, and the NuGet package with
# the library and call frame of all four platforms it ships for, installed
# into a fresh folder and run. The Windows ones come from the windows-arm64
# and windows-x64 presets, the aarch64 Linux ones from linux-arm64, whose
# call frame is run under qemu by its own C host.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require mono mcs nunit-console nuget cmake ninja clang-14 lld-link aarch64-linux-gnu-gcc qemu-aarch64
jobs=$(nproc)
for preset in windows-arm64 windows-x64 linux-arm64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
ctest --preset linux-arm64 --output-on-failure
cmake -S . -B build/csharp -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLAYERBLEND_LIBRARY_ONLY=ON -DLAYERBLEND_CSHARP=ON \
  "-DLAYERBLEND_PACKAGE_TREES=win-arm64=build/windows-arm64;win-x64=build/windows-x64;linux-arm64=build/linux-arm64" >/dev/null
cmake --build build/csharp -j "$jobs"
ctest --test-dir build/csharp -j "$jobs" --output-on-failure

#!/usr/bin/env bash
# The whole suite built for aarch64 Linux, with Debian's cross g++ and with
# clang, and run under qemu user emulation. Native x86-64 code never fuses a
# multiply and an add, so this is where a lost -ffp-contract=off shows.
#
# The clang build also runs the shipping Windows Arm64 DLL itself: its
# determinism digest and every boundary test (ctest names dll.*) through the
# PE loader of hostsim/, so the DLL is built first.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require aarch64-linux-gnu-gcc aarch64-linux-gnu-g++ clang-14 clang++-14 qemu-aarch64 cmake ninja
[ -d /usr/src/googletest ] || { echo "stage aarch64: /usr/src/googletest missing (scripts/deps.sh installs it)" >&2; exit 1; }
cmake --preset windows-arm64 >/dev/null
cmake --build --preset windows-arm64 -j "$(nproc)"
for preset in aarch64-gcc aarch64-clang; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done

#!/usr/bin/env bash
# The library, its hosts and its test suite built natively with clang as
# well: the committed digests and every exact result must not depend on the
# compiler. (The document library, the tool and the benchmarks are built with
# clang by the sanitize, tsan and fuzz stages.)
set -euo pipefail
source "$(dirname "$0")/require.sh"
require clang-14 clang++-14 cmake ninja
cmake --preset native-clang >/dev/null
cmake --build --preset native-clang -j "$(nproc)"
ctest --preset native-clang -j "$(nproc)"

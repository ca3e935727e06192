#!/usr/bin/env bash
# The Python package: the blend library, the document library and the
# native module (pybind11 and numpy from Debian, for Debian's python3), the
# command line they are compared with, and the package's tests run through
# ctest: pytest on the pixel entry points, the command line's bytes,
# failures, threads and a Dask LocalCluster, and pip install into a
# virtual environment.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require cmake ninja /usr/bin/python3
jobs=$(nproc)
cmake -S . -B build/python -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAYERBLEND_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build/python -j "$jobs" --target layerblend_python layerblend_tool
ctest --test-dir build/python -j "$jobs" -L python --output-on-failure

#!/usr/bin/env bash
# The package installed as a user installs it (pip, from the sources, into
# a virtual environment that sees Debian's numpy) and used from elsewhere:
# it must load the library installed beside it and flatten as the command
# line does.
#
#   check_install.sh PYTHON SOURCE_DIR BUILD_DIR TOOL
set -euo pipefail
python=$1 source=$2 build=$3 tool=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$python" -m venv --without-pip --system-site-packages "$scratch/env"
# The build of this test run is reused, not made again.
LAYERBLEND_BUILD_DIR="$build" "$scratch/env/bin/python" -m pip install -q --no-build-isolation --no-deps \
  --no-index --no-cache-dir "$source/python"
"$tool" flatten "$source/examples/garden.psd" -o "$scratch/cli.png"
cd "$scratch"
env -u PYTHONPATH -u LAYERBLEND_LIBRARY "$scratch/env/bin/python" - "$source" "$scratch" <<'PY'
import os, sys
import layerblend as lb
source, scratch = sys.argv[1:]
here = os.path.dirname(lb.__file__)
assert here.startswith(os.path.join(scratch, "env")), here
assert lb.library_path == os.path.join(here, "liblayerblend.so"), lb.library_path
lb.write_png(lb.flatten(os.path.join(source, "examples", "garden.psd")), "python.png")
assert open("python.png", "rb").read() == open("cli.png", "rb").read()
print("installed in", here)
PY

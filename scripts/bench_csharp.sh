#!/usr/bin/env bash
# The C# binding against the same call from C++: CompositeLayers of 8 mixed
# 2048 x 2048 layers (Normal, Multiply, Screen, Overlay, SoftLight,
# Difference, Color, Luminosity; seeded random pixels, every alpha) in each
# of the binding's forms (csharp/Bench/BindingBench.cs) and from a C++ host
# (csharp/Bench/composite_peer.cpp) loaded into the same process, by turns
# on the same data; then the row blend against single-pixel blends. Prints
# every form's median time and the median of its per-round ratio to C++'s.
# Extra arguments: SIDE LAYERS ROUNDS (default 2048 8 21).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
side=${1:-2048} layers=${2:-8} rounds=${3:-21}
cmake -S . -B build/csharp -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAYERBLEND_LIBRARY_ONLY=ON -DLAYERBLEND_CSHARP=ON >/dev/null
cmake --build build/csharp -j 4 --target layerblend_csharp_bench >/dev/null
lscpu | grep -E '^(Model name|CPU\(s\))' || true
bin=build/csharp/csharp/bin
out=$(mktemp) peer=$(mktemp --suffix=.so)
trap 'rm -f "$out" "$peer"' EXIT
# The C++ host's own copy of the library, with its own table of services.
cp "$bin/liblayerblend.so" "$peer"
mono "$bin/BindingBench.exe" composite "$peer" "$side" "$layers" "$rounds" >>"$out"
mono "$bin/BindingBench.exe" rows 5 >>"$out"
python3 - "$out" "$side" "$layers" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    parts = line.split()
    key = parts[0] if len(parts) == 2 else parts[0] + " " + parts[1]
    times.setdefault(key, []).append(float(parts[-1]))
cpp = times["cpp"]
print(f"CompositeLayers, {sys.argv[3]} layers of {sys.argv[2]} x {sys.argv[2]}, {len(cpp)} rounds:"
      " median time, median of the per-round ratio to C++")
for form in ("cpp", "raw", "bottomup", "copyout", "topdown", "into"):
    ratio = statistics.median(t / c for t, c in zip(times[form], cpp))
    print(f"  {form:9} {statistics.median(times[form]):8.2f} ms  {ratio:5.3f} x C++")
print("Multiply over a row, ns per pixel (median): single-pixel Blend calls / row Blend")
for n in sorted({int(k.split()[1]) for k in times if k.startswith("row ")}):
    p, r = statistics.median(times[f"pixel {n}"]), statistics.median(times[f"row {n}"])
    print(f"  {n:5} pixels  {p:7.2f} / {r:7.2f}")
PY

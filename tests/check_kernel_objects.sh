#!/usr/bin/env bash
# The row-kernel objects, each compiled for one instruction set, must define
# exactly one global symbol (their table) and no weak or common one: a weak
# inline function compiled with AVX2 could be chosen by the linker for every
# caller, and a processor without AVX2 would then fault in it. Each must
# also hold no fused multiply-add: the AVX2 and AVX-512 files are compiled
# for processors that have FMA.
# Usage: check_kernel_objects.sh NM OBJDUMP OBJECT...
set -euo pipefail
source "$(dirname "$0")/fused_instructions.sh"
nm=$1 objdump=$2
shift 2
checked=0
for obj in "$@"; do
  case "$(basename "$obj")" in
    blend_rows_base.* | blend_rows_sse41.* | blend_rows_avx2.* | blend_rows_avx512.*) ;;
    *) continue ;;
  esac
  weak=$("$nm" "$obj" | awk '$2 ~ /^[WVvwuC]$/ {print $3}')
  globals=$("$nm" --defined-only "$obj" | awk '$2 ~ /^[A-Z]$/ {print $3}' | wc -l)
  if [ -n "$weak" ] || [ "$globals" -ne 1 ]; then
    echo "FAIL $obj: weak symbols [$weak], $globals global definitions (want 1)" >&2
    exit 1
  fi
  fused=$(count_fused "$objdump" "$obj")
  [ "$fused" = 0 ] || { echo "FAIL $obj: $fused fused multiply-add instructions" >&2; exit 1; }
  checked=$((checked + 1))
done
[ "$checked" -ge 1 ] || { echo "FAIL: no row-kernel object given" >&2; exit 1; }
echo "ok: $checked row-kernel objects define only their table and fuse nothing"

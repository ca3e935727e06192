#!/usr/bin/env bash
# Checks the built shared library with the toolchain's own tools:
#   no NEEDED entry and no undefined dynamic symbol (it imports nothing);
#   the defined dynamic symbols are exactly the expected export names;
#   an unwind table for the host's exceptions (PT_GNU_EH_FRAME);
#   no fused multiply-add instruction anywhere in the code.
set -euo pipefail
source "$(dirname "$0")/fused_instructions.sh"
lib=$1 expected=$2 readelf=$3 objdump=$4
fail=0
say() { echo "check_elf_library: $*"; }

needed=$("$readelf" -dW "$lib" | grep -c '(NEEDED)' || true)
[ "$needed" = 0 ] || { say "NEEDED entries: $needed"; "$readelf" -dW "$lib" | grep NEEDED; fail=1; }

# Dynamic symbols: skip the null entry (index 0) and local symbols, collect
# UND and defined. GNU ld for aarch64 puts LOCAL section symbols (.text,
# .bss) into .dynsym when the library has relative relocations (a table of
# function addresses); they are not exports and bind nothing.
syms=$("$readelf" --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $1 != "0:" && $5 != "LOCAL" {print $7, $8}')
undefined=$(awk '$1 == "UND" {print $2}' <<<"$syms")
[ -z "$undefined" ] || { say "undefined symbols:"; echo "$undefined"; fail=1; }
have=$(awk '$1 != "UND" && $2 != "" {print $2}' <<<"$syms" | sort)
want=$(sort "$expected")
if [ "$have" != "$want" ]; then
  say "exported names differ from the table (< exported, > expected):"
  diff <(echo "$have") <(echo "$want") || true
  fail=1
fi

# Static constructors and destructors, and thread locals, need a runtime the library does not
# have and break its "no static constructors, no thread-local storage" rule.
unwanted=$("$readelf" -SW "$lib" | grep -oE '\.(init_array|fini_array|ctors|dtors|preinit_array|tdata|tbss)\b' | sort -u || true)
[ -z "$unwanted" ] || { say "unwanted sections: $(echo $unwanted)"; fail=1; }

ehframe=$("$readelf" -lW "$lib" | grep -c GNU_EH_FRAME || true)
[ "$ehframe" = 1 ] || { say "no PT_GNU_EH_FRAME: host exceptions could not unwind through the library"; fail=1; }

fused=$(count_fused "$objdump" "$lib")
[ "$fused" = 0 ] || { say "$fused fused multiply-add instructions"; fail=1; }

[ "$fail" = 0 ] && say "ok: $(wc -l <<<"$have") exports, no imports, unwind tables, no fused multiply-add"
exit $fail

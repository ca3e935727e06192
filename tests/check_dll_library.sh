#!/usr/bin/env bash
# Checks a built Windows DLL with LLVM's tools:
#   the expected machine type and no entry point (nothing runs at load);
#   no import and no delay-import table (it imports nothing);
#   the exported names are exactly the expected ones;
#   no section that needs a runtime (initialisers, thread locals, manifest);
#   unwind tables covering burst.initialize and every function that calls
#   out, so that an exception the host raises from a callback can pass
#   through the library's frames;
#   no fused multiply-add instruction anywhere in the code;
#   on Arm64, no use of x18 (Windows keeps the thread's TEB there, so only a
#   Windows thread could run such code, and a host that maps the DLL itself
#   gives no such guarantee) and no unwind entry naming an exception handler
#   (a host that skips the library's frames on a failure relies on there
#   being nothing in them to run).
# Usage: check_dll_library.sh DLL EXPECTED_EXPORTS ARM64|AMD64 [READOBJ OBJDUMP]
set -euo pipefail
source "$(dirname "$0")/fused_instructions.sh"
dll=$1 expected=$2 machine=$3 readobj=${4:-llvm-readobj} objdump=${5:-llvm-objdump}
fail=0
say() { echo "check_dll_library: $(basename "$dll"): $*"; }
for tool in "$readobj" "$objdump"; do
  command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 1; }
done
[ -f "$dll" ] || { say "no such file"; exit 1; }

headers=$("$readobj" --file-headers "$dll")
field() { awk -v f="$1:" '$1 == f {print $2; exit}' <<<"$headers"; }
[ "$(field Machine)" = "IMAGE_FILE_MACHINE_$machine" ] || { say "machine is $(field Machine), not $machine"; fail=1; }
[ "$(field AddressOfEntryPoint)" = 0x0 ] || { say "entry point $(field AddressOfEntryPoint)"; fail=1; }
for dir in ImportTableRVA IATRVA DelayImportDescriptorRVA; do
  [ "$(field $dir)" = 0x0 ] || { say "$dir is $(field $dir)"; fail=1; }
done
imports=$("$readobj" --coff-imports "$dll" | grep -E '^\s*(Import|DelayImport) \{' -A1 || true)
[ -z "$imports" ] || { say "imports:"; echo "$imports"; fail=1; }

# lld leaves ordinal 0 as an empty slot; only named exports count.
exports=$("$readobj" --coff-exports "$dll")
have=$(awk '$1 == "Name:" && NF > 1 {print $2}' <<<"$exports" | sort)
want=$(sort "$expected")
if [ "$have" != "$want" ]; then
  say "exported names differ from the table (< exported, > expected):"
  diff <(echo "$have") <(echo "$want") || true
  fail=1
fi
# A dot on the right of a .def line turns an export into a forwarder.
forwarders=$("$objdump" -p "$dll" | grep -ci 'forwarded to' || true)
[ "$forwarders" = 0 ] || { say "$forwarders forwarded exports"; fail=1; }

# Sections that would need a loader-time runtime this DLL does not have:
# .CRT holds dynamic initialisers (never run under /noentry), .tls thread
# locals, .rsrc an embedded manifest, .idata/.didat imports.
sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ {print $2}')
unwanted=$(grep -xE '\.(CRT|tls|rsrc|idata|didat)' <<<"$sections" || true)
[ -z "$unwanted" ] || { say "unwanted sections: $(echo $unwanted)"; fail=1; }

base=$(field ImageBase)
rva=$(awk '$1 == "Name:" && $2 == "burst.initialize" {getline; print $2}' <<<"$exports")
unwind=$("$readobj" --unwind "$dll")
functions=$(grep -cE '^\s*RuntimeFunction \{' <<<"$unwind" || true)
if [ "$(field ExceptionTableRVA)" = 0x0 ] || [ "$functions" = 0 ]; then
  say "no unwind tables (.pdata)"
  fail=1
elif [ -n "$rva" ]; then
  start=$(printf '0x%X' $((base + rva)))
  grep -qiE "(Function: |StartAddress: \()$start\b" <<<"$unwind" ||
    { say "burst.initialize ($start) has no unwind entry"; fail=1; }
fi

# Every function that calls out (bl/blr on Arm64, call on x64) has a frame
# and must be covered by an unwind entry, or a host exception raised below it
# could not get past it.
ranges=()
while read -r start end; do ranges+=("$((start)) $((end))"); done < <(awk '
  $1 == "Function:" && $2 ~ /^0x/ {s = $2}
  $1 == "FunctionLength:" && s != "" {print s, s, $2; s = ""}
  $1 == "StartAddress:" {a = $2; gsub(/[()]/, "", a)}
  $1 == "EndAddress:" {e = $2; gsub(/[()]/, "", e); print a, e}' <<<"$unwind" |
  while read -r a b c; do if [ -n "$c" ]; then echo "$a $((a + c))"; else echo "$a $b"; fi; done)
uncovered=0 calls=0
while read -r at; do
  calls=$((calls + 1))
  addr=$((16#$at)) covered=0
  for r in "${ranges[@]}"; do
    set -- $r
    if [ "$addr" -ge "$1" ] && [ "$addr" -lt "$2" ]; then covered=1; break; fi
  done
  [ "$covered" = 1 ] || { [ "$uncovered" -lt 5 ] && say "call at 0x$at lies in no unwind entry"; uncovered=$((uncovered + 1)); }
done < <("$objdump" -d --no-show-raw-insn "$dll" | awk '$2 ~ /^(bl|blr|callq?)$/ {sub(":", "", $1); print $1}')
[ "$uncovered" = 0 ] || { say "$uncovered calls outside unwind entries"; fail=1; }

fused=$(count_fused "$objdump" "$dll")
[ "$fused" = 0 ] || { say "$fused fused multiply-add instructions"; fail=1; }

arm64_note=""
if [ "$machine" = ARM64 ]; then
  x18=$("$objdump" -d --no-show-raw-insn "$dll" | grep -E '\b[wx]18\b' || true)
  if [ -n "$x18" ]; then
    say "$(wc -l <<<"$x18") instructions use x18, the Windows platform register:"
    head -n 5 <<<"$x18"
    fail=1
  fi
  # Each entry is either packed (no handler possible) or has an .xdata
  # record whose X bit llvm-readobj prints as "ExceptionData: No".
  packed=$(grep -cE '^\s*Fragment:' <<<"$unwind" || true)
  plain=$(grep -cE '^\s*ExceptionData: No$' <<<"$unwind" || true)
  if [ $((packed + plain)) != "$functions" ]; then
    say "$((functions - packed - plain)) of $functions unwind entries name an exception handler"
    grep -E -B12 '^\s*ExceptionData: Yes' <<<"$unwind" | grep -E '^\s*Function:' | head -n 5
    fail=1
  fi
  arm64_note=", no x18, no exception handlers"
fi

[ "$fail" = 0 ] && say "ok: $machine, entry 0, no imports, $(wc -l <<<"$have") exports, $functions unwind entries covering $calls calls, no fused multiply-add$arm64_note"
exit $fail

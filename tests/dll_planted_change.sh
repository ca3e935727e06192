#!/usr/bin/env bash
# The suite on the Windows Arm64 DLL runs the DLL's own instructions: in a
# copy of the DLL, one instruction of ChannelBlends::Multiply (the rounding
# step of its 8-bit product, add wN, wN, wN, lsr #8) becomes lsr #9, and the
# determinism test on that copy must fail and name that entry, and no other.
# Usage: dll_planted_change.sh DLL READOBJ OBJDUMP SCRATCH_DIR -- [EMULATOR ARGS...] DETERMINISM_TEST
set -euo pipefail
dll=$1 readobj=$2 objdump=$3 scratch=$4
shift 4
[ "${1:-}" = -- ] && shift
say() { echo "dll_planted_change: $*"; }
entry=2de8ddd22a8f6d0ef2b8eff2887c8633  # ChannelBlends::Multiply

headers=$("$readobj" --file-headers "$dll")
base=$(awk '$1 == "ImageBase:" {print $2}' <<<"$headers")
rva=$("$readobj" --coff-exports "$dll" | awk -v n="$entry" '$1 == "Name:" && $2 == n {getline; print $2}')
[ -n "$rva" ] || { say "the DLL does not export $entry"; exit 1; }

# The export is a branch to the operation's body, or the body itself.
start=$((base + rva))
first=$("$objdump" -d --no-show-raw-insn --start-address=$start --stop-address=$((start + 4)) "$dll" |
        awk '/^ *[0-9a-f]+:/ {print $2, $3}')
if [[ $first =~ ^b\ (0x[0-9a-f]+)$ ]]; then start=$((BASH_REMATCH[1])); fi
line=$("$objdump" -d --start-address=$start --stop-address=$((start + 64)) "$dll" |
       grep -E $'\tadd\t(w[0-9]+), \\1, \\1, lsr #8$' | head -n 1 || true)
[ -n "$line" ] || { say "no 'add wN, wN, wN, lsr #8' in the first 16 instructions of $entry"; exit 1; }
read -r addr b0 b1 b2 b3 _ <<<"${line//:/ }"
word=$((16#$b3$b2$b1$b0 + (1 << 10)))  # the shift amount sits in bits 15..10

# The file offset of that address, through the .text section header.
sections=$("$readobj" --sections "$dll")
va=$(awk '$1 == "Name:" {n = $2} n == ".text" && $1 == "VirtualAddress:" {print $2; exit}' <<<"$sections")
raw=$(awk '$1 == "Name:" {n = $2} n == ".text" && $1 == "PointerToRawData:" {print $2; exit}' <<<"$sections")
offset=$((16#$addr - base - va + raw))

mkdir -p "$scratch"
copy="$scratch/planted.dll"
cp "$dll" "$copy"
printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((word & 255)) $((word >> 8 & 255)) $((word >> 16 & 255)) $((word >> 24)))" |
  dd of="$copy" bs=1 seek="$offset" conv=notrunc status=none
say "changed at 0x$addr: $("$objdump" -d --no-show-raw-insn --start-address=$((16#$addr)) --stop-address=$((16#$addr + 4)) "$copy" | awk '/^ *[0-9a-f]+:/ {$1 = ""; print}')"

set +e
LAYERBLEND_LIBRARY="$copy" LAYERBLEND_DIGEST_TABLE_OUT="$scratch/determinism_digest.inc.new" \
  "$@" --gtest_filter=Determinism.WorkloadMatchesTheCommittedDigests >"$scratch/run.log" 2>&1
rc=$?
set -e
named=$(grep -oE '^[A-Za-z]+_[A-Za-z]+: digest 0x' "$scratch/run.log" | sed 's/: digest 0x//' || true)
if [ "$rc" = 0 ] || [ "$named" != ChannelBlends_Multiply ]; then
  cat "$scratch/run.log"
  say "the changed DLL should fail the digest of ChannelBlends_Multiply alone (status $rc, entries named: ${named:-none})"
  exit 1
fi
say "ok: the changed DLL fails the digest of ChannelBlends_Multiply alone"

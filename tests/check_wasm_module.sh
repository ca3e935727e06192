#!/usr/bin/env bash
# Checks the built WebAssembly module, as check_elf_library.sh and
# check_dll_library.sh check the native libraries:
#   no import at all (no memory, table, function or global from outside);
#   the exported functions are exactly the expected export names, besides
#   them only the memory, the function table and the stack pointer (which
#   the host restores after a failed call);
#   the code uses only the features the build asks for: no relaxed SIMD
#   (its fused multiply-add and loosely defined lanes would change results)
#   and no threads;
#   no fused multiply-add instruction anywhere in the code.
# Usage: check_wasm_module.sh MODULE EXPECTED_EXPORTS [OBJDUMP]
set -euo pipefail
module=$1 expected=$2 objdump=${3:-llvm-objdump}
fail=0
say() { echo "check_wasm_module: $*"; }
[ -f "$module" ] || { say "no such file: $module"; exit 1; }

lists=$(node --input-type=module -e '
  import { readFileSync } from "node:fs";
  const m = new WebAssembly.Module(readFileSync(process.argv[1]));
  for (const i of WebAssembly.Module.imports(m)) console.log("import", i.kind, i.module + "." + i.name);
  for (const e of WebAssembly.Module.exports(m)) console.log("export", e.kind, e.name);
  // The features section that wasm-ld writes: what the code uses.
  for (const section of WebAssembly.Module.customSections(m, "target_features")) {
    const b = new Uint8Array(section);
    for (let i = 1, n = 0; n < b[0]; ++n) {
      const prefix = String.fromCharCode(b[i]), length = b[i + 1];
      console.log("feature", prefix, new TextDecoder().decode(b.subarray(i + 2, i + 2 + length)));
      i += 2 + length;
    }
  }
' "$module")
imports=$(awk '$1 == "import"' <<<"$lists")
[ -z "$imports" ] || { say "imports:"; echo "$imports"; fail=1; }
have=$(awk '$1 == "export" && $2 == "function" {print $3}' <<<"$lists" | sort)
want=$(sort "$expected")
if [ "$have" != "$want" ]; then
  say "exported functions differ from the table (< exported, > expected):"
  diff <(echo "$have") <(echo "$want") || true
  fail=1
fi
others=$(awk '$1 == "export" && $2 != "function" {print $2, $3}' <<<"$lists" | sort | tr '\n' ';')
[ "$others" = "global __stack_pointer;memory memory;table __indirect_function_table;" ] ||
  { say "other exports: $others"; fail=1; }

features=$(awk '$1 == "feature" && $2 == "+" {print $3}' <<<"$lists" | sort | tr '\n' ' ')
[ "$features" = "bulk-memory mutable-globals nontrapping-fptoint sign-ext simd128 " ] ||
  { say "features used: $features(relaxed SIMD, threads and the like are not allowed)"; fail=1; }

code=$("$objdump" -d --no-show-raw-insn "$module")
fused=$(grep -cE '\b(relaxed|f32x4\.(q?fm[as]|madd|nmadd)|f64x2\.(q?fm[as]|madd|nmadd))' <<<"$code" || true)
[ "$fused" = 0 ] || { say "$fused fused or relaxed instructions"; fail=1; }
simd=$(grep -cE '\bf32x4\.(mul|add|div)\b' <<<"$code" || true)

[ "$fail" = 0 ] && say "ok: $(wc -l <<<"$have") exports, no imports, $simd SIMD128 float operations, no relaxed SIMD, no fused multiply-add, $(stat -c %s "$module") bytes"
exit $fail

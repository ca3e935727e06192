#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Each stage is a script of
# its own in scripts/stages; a failing stage stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
start=$SECONDS
for stage in native csharp python clang windows aarch64 web sanitize tsan fuzz docs; do
  echo "== stage: $stage"
  t=$SECONDS
  bash "scripts/stages/$stage.sh"
  echo "== stage $stage passed in $((SECONDS - t)) s"
done
echo "== all stages passed in $((SECONDS - start)) s"

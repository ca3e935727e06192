#!/usr/bin/env bash
# The docs checker finds each fault of faults.md, and passes the good link.
set -uo pipefail
cd "$(dirname "$0")/../.."
out=$(python3 scripts/check_docs.py tests/docs/faults.md 2>&1)
status=$?
fail() { echo "$out"; echo "check_faults: $1"; exit 1; }
[ $status -eq 1 ] || fail "exit status $status, want 1"
for want in "link to a missing file: no-such-file.md" "link to a missing heading: faults.md#no-such-heading" \
            "a shell block without a check comment" "not an excerpt of tests/check_include_floors.py" \
            "exit status 1:" "5 problem(s)"; do
  grep -qF "$want" <<<"$out" || fail "did not report: $want"
done

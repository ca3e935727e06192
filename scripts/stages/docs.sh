#!/usr/bin/env bash
# The documents hold: every relative link and picture in README.md and
# docs/*.md leads somewhere, every shell command they show runs (after the
# other stages, so the builds they name exist), and the code they show is an
# excerpt of code that builds. See scripts/check_docs.py for how a block says
# how it is checked.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require python3
python3 scripts/check_docs.py

# Sourced by stages: stops the stage loudly when a tool it needs is missing.
# scripts/deps.sh installs every one of them, so a missing tool is a broken
# machine, never a reason to skip.
require() {
  local missing=()
  for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "stage $(basename "$0" .sh): missing ${missing[*]} (scripts/deps.sh installs them)" >&2
    exit 1
  fi
}

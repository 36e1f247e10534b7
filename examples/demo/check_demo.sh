#!/usr/bin/env bash
# The demo once, headless, in directories of its own; its output must hold every line of the
# expected file (each line whole, as printed; blank lines and lines starting with # are skipped).
#
#   check_demo.sh BUILD_DIR WORK_DIR EXPECTED_FILE
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: check_demo.sh BUILD_DIR WORK_DIR EXPECTED_FILE" >&2
  exit 2
fi
here=$(dirname "$0")
mkdir -p "$2"
output="$2/output.txt"

"$here/run_demo.sh" "$1" "$2/config" "$2/drive_c" --headless >"$output" 2>&1
status=$?
cat "$output"
if [ $status -ne 0 ]; then
  echo "check_demo: the demo ended with status $status" >&2
  exit 1
fi
missing=0
while IFS= read -r line; do
  case "$line" in '' | '#'*) continue ;; esac
  if ! grep -qxF -- "$line" "$output"; then
    echo "check_demo: missing from the output: $line" >&2
    missing=1
  fi
done <"$3"
exit $missing

#!/usr/bin/env bash
# Builds the fuzz targets in the build directory $1 (configured with the fuzz
# preset) and runs each for $2 seconds (default 20) on a copy of its seed
# corpus, so that the committed seeds stay as they are.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: fuzz/run.sh BUILD_DIR [SECONDS]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "$1")
seconds=${2:-20}

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target fuzzers -j2
IFS=';' read -r -a targets <"$build/fuzz/fuzzers.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  cp -r "$root/fuzz/corpus/$target" "$work/$target"
  echo "fuzz/run.sh: $target for $seconds s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 "$work/$target"
done

#!/usr/bin/env bash
# Builds the fuzz targets in the build directory $1 (configured with the fuzz
# preset's flags) and runs each for $2 seconds (default 20) on a copy of its
# seed corpus, so that the committed seeds stay as they are.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: fuzz/run.sh BUILD_DIR [SECONDS]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-20}
targets=(fuzz_datagram fuzz_target_text fuzz_target_port fuzz_image_loader)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARVIK_BUILD_FUZZERS=ON \
    -DZARVIK_BUILD_TESTS=OFF -DZARVIK_BUILD_BENCHMARKS=OFF -DZARVIK_UI=headless
fi
cmake --build "$build" --target "${targets[@]}" -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  cp -r "$root/fuzz/corpus/$target" "$work/$target"
  echo "fuzz/run.sh: $target for $seconds s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 "$work/$target"
done

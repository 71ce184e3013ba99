#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz/) and runs each for a
# chosen time, starting from the committed corpus; new inputs go to
# build-fuzz/corpus/<name>, crashes to build-fuzz/crashes/<name>.
# Usage: scripts/fuzz.sh [seconds per harness, default 60] [harness names...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(multipart json headers proxy dates paths configrows)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUVED_FUZZ=ON -DRUVED_SANITIZE=ON -DRUVED_BUILD_TESTS=OFF -DRUVED_BUILD_BENCH=OFF >/dev/null
targets=()
for name in "${harnesses[@]}"; do targets+=("${name}_fuzzer"); done
cmake --build build-fuzz -j4 --target "${targets[@]}"
status=0
for name in "${harnesses[@]}"; do
  corpus="build-fuzz/corpus/$name"
  crashes="build-fuzz/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  echo "== $name: ${seconds}s"
  QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -max_len=300000 \
    -artifact_prefix="$crashes/" "$corpus" "fuzz/corpus/$name" "fuzz/regressions/$name" || status=1
done
exit $status

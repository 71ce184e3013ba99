#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz/) and runs each for a
# chosen time, starting from the committed corpus; new inputs go to
# build-fuzz/corpus/<name>, crashes to build-fuzz/crashes/<name>.
# Usage: scripts/fuzz.sh [seconds per harness, default 60] [harness names...]
# FUZZ_JOBS sets the build's parallel jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  bash scripts/setup.sh --fuzz
fi
# The first report of undefined behaviour ends the run, so the fuzzer keeps its input.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(multipart json headers proxy dates paths configrows listing events links handoff resume ports account fields version lines appgroup)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUVED_FUZZ=ON -DRUVED_SANITIZE=ON -DRUVED_BUILD_TESTS=OFF -DRUVED_BUILD_BENCH=OFF >/dev/null
targets=()
for name in "${harnesses[@]}"; do targets+=("${name}_fuzzer"); done
cmake --build build-fuzz -j"${FUZZ_JOBS:-3}" --target "${targets[@]}"
status=0
for name in "${harnesses[@]}"; do
  corpus="build-fuzz/corpus/$name"
  crashes="build-fuzz/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  echo "== $name: ${seconds}s"
  # A harness without regression inputs has no folder for them: libFuzzer stops at a missing one.
  inputs=("$corpus" "fuzz/corpus/$name")
  if [ -d "fuzz/regressions/$name" ]; then inputs+=("fuzz/regressions/$name"); fi
  QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -max_len=300000 \
    -artifact_prefix="$crashes/" "${inputs[@]}" || status=1
done
exit $status

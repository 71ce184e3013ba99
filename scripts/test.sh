#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The run prints one
# line per test; the output of each failed test comes again at the very end,
# under its name, so a failure and its message are easy to find. Arguments
# go to the configure step (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
cd build
status=0
# Three CTest slots per core: a test that computes takes two (RUVED_TEST_SLOTS;
# such a case computes about half of its time), a scenario that mostly waits one.
ctest -j "$((3 * $(nproc)))" --timeout 600 || status=$?
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
  echo
  echo "==================== Output of the failed tests ===================="
  awk '
    in_output && skip { skip = 0; next }
    in_output && $0 == "<end of output>" { in_output = 0; next }
    in_output { text = text $0 "\n"; next }
    /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); name = $0; next }
    $0 == "Output:" { in_output = 1; skip = 1; text = ""; next }
    $0 == "Test Failed." { printf "\n---- FAILED: %s\n%s", name, text }
  ' Testing/Temporary/LastTest.log
fi
exit "$status"

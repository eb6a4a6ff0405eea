#!/bin/sh
# Runs the engine suite and the R suite, and ends with their summed counts on
# one line: "N passed, M failed".
set -u

engine_log=build/engine-tests.out
r_log=build/r-tests.out
mkdir -p build

sh tools/run_engine_tests.sh build/asan 2>&1 | tee "$engine_log"
engine_rc=$?

# The R suite runs against a library with its test hooks.
export ZAZIREZO_TEST_HOOKS=1
r_rc=0
if make --no-print-directory install; then
    Rscript tools/run_r_tests.R .rlib 2>&1 | tee "$r_log"
else
    echo "R: 0 passed, 1 failed" | tee "$r_log"
fi

count() {
    sed -n "s/^$1: \([0-9][0-9]*\) passed, \([0-9][0-9]*\) failed.*/\\$2/p" "$3" | tail -1
}
ep=$(count engine 1 "$engine_log"); ef=$(count engine 2 "$engine_log")
rp=$(count R 1 "$r_log"); rf=$(count R 2 "$r_log")
ep=${ep:-0}; ef=${ef:-1}; rp=${rp:-0}; rf=${rf:-1}

total_passed=$((ep + rp))
total_failed=$((ef + rf))
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]

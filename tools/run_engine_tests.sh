#!/bin/sh
# Builds the engine tests under ASan and UBSan and runs every test binary.
# Prints one closing line per binary and a total: "engine: N passed, M failed".
set -u

build_dir="${1:-build/asan}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DSFA_SANITIZE=ON >/dev/null || exit 1
cmake --build "$build_dir" -j "$jobs" >"$build_dir/build.log" 2>&1 || {
    tail -50 "$build_dir/build.log"
    echo "engine: 0 passed, 1 failed"
    exit 1
}

passed=0
failed=0
status=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
for bin in "$build_dir"/*_test; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    log="$build_dir/$name.log"
    "$bin" --gtest_brief=1 >"$log" 2>&1
    rc=$?
    p=$(sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) test.*/\1/p' "$log" | tail -1)
    f=$(sed -n 's/^\[  FAILED  \] \([0-9][0-9]*\) test.*listed below.*/\1/p' "$log" | tail -1)
    p=${p:-0}
    f=${f:-0}
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
        # A crash or a sanitizer report after the tests counts as a failure.
        f=1
    fi
    if [ "$rc" -ne 0 ]; then
        status=1
        tail -40 "$log"
    fi
    echo "$name: $p passed, $f failed"
    passed=$((passed + p))
    failed=$((failed + f))
done
echo "engine: $passed passed, $failed failed"
exit $status

#!/bin/sh
# Runs the testthat suite, then tools/memory_driver.R (every exported function
# and native entry point, each with a result to release), under valgrind
# against the package installed in the library given as $1, and fails when
# valgrind saw an invalid read or write, a
# use of uninitialised memory inside the package, or bytes definitely or
# indirectly lost from an allocation made by the package.  R's own
# bookkeeping is left alone.  The files that only start child R processes
# (hostile input, interrupts), and the gctorture and resident-memory files,
# which are far too slow under valgrind and look for a different fault (or
# the same one, less directly), are left out; a build
# interrupted with SIGINT runs under valgrind on its own afterwards.
set -eu

lib="$(cd "${1:-.rlib}" && pwd)"
out="${2:-build/check-memory}"
mkdir -p "$out"
log="$out/valgrind.log"
driver="$out/driver.R"
cat > "$driver" <<EOF_DRIVER
.libPaths(c("$lib", .libPaths()))
suppressPackageStartupMessages(library(testthat))
results <- testthat::test_dir("tests/testthat", package = "Zazirezo",
  load_package = "installed", filter = "gctorture|hostile|interrupt|leaks", invert = TRUE,
  reporter = testthat::SummaryReporter\$new(show_praise = FALSE), stop_on_failure = FALSE)
df <- as.data.frame(results)
cat(sprintf("R under valgrind: %d failed\n", as.integer(sum(df\$failed) + sum(df\$error))))
invisible(gc())
EOF_DRIVER

R_LIBS="$lib" R --vanilla -d "valgrind --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=none --num-callers=30 --log-file=$log \
    --suppressions=tools/valgrind.supp" \
    -f "$driver" > "$out/tests.log" 2>&1 || true
tail -n 1 "$out/tests.log"

# Every function and entry point with a non-empty result: a result whose
# arrays are never released is lost here even where no test looks for it.
driver_status=0
R_LIBS="$lib" R --vanilla -d "valgrind --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=none --num-callers=30 --log-file=$out/driver.log \
    --suppressions=tools/valgrind.supp" \
    -f tools/memory_driver.R > "$out/driver.out" 2>&1 || driver_status=1
grep "^memory driver" "$out/driver.out" || { tail -n 5 "$out/driver.out"; driver_status=1; }
# An entry point that leaves R's protection stack unbalanced: R only warns.
if grep "stack imbalance" "$out/driver.out"; then driver_status=1; fi

# A long build interrupted part-way, then a search and a collection.
cat > "$out/interrupt.R" <<EOF_INT
.libPaths(c("$lib", .libPaths()))
suppressPackageStartupMessages(library(Zazirezo))
set.seed(7)
x <- rawToChar(as.raw(sample(97:122, 6e6, TRUE)))
file.create("$out/ready")
r <- tryCatch({ suffix_tree(x, unit = "byte"); "finished" }, interrupt = function(e) "caught")
cat("interrupted build:", r, "\n")
invisible(gc())
stopifnot(identical(longest_common_substrings(c("xabcq", "yabcr")), "abc"))
EOF_INT
rm -f "$out/ready"
R_LIBS="$lib" R --vanilla -d "valgrind --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=none --num-callers=30 --log-file=$out/interrupt.log" \
    -f "$out/interrupt.R" > "$out/interrupt.out" 2>&1 &
front=$!
waited=0
while [ ! -f "$out/ready" ] && [ $waited -lt 600 ]; do sleep 1; waited=$((waited + 1)); done
sleep 1
# R's front-end script execs valgrind, which runs R in its own process.
kill -INT "$front" 2>/dev/null || true
wait "$front" || true
grep "interrupted build" "$out/interrupt.out" || echo "interrupted build: no result"

scan_log() {
awk '
    /^==[0-9]+== (Invalid (read|write|free)|Mismatched free|Source and destination overlap)/ {
        invalid++; print
    }
    /^==[0-9]+== (Conditional jump|Use of uninitialised)/ { pending_uninit = 1; block = $0; next }
    /^==[0-9]+== .*(definitely|indirectly) lost in loss record/ { pending_leak = 1; block = $0; next }
    (pending_uninit || pending_leak) && /^==[0-9]+== *$/ {
        if (ours) {
            if (pending_leak) lost++; else uninit++
            print block
        }
        pending_uninit = pending_leak = ours = 0; next
    }
    (pending_uninit || pending_leak) { block = block "\n" $0; if ($0 ~ /Zazirezo\.so|[ (:]sfa_|[ (:]zzr_|sfa::|R_newStringSet|R_stringSet|R_stree|R_newSuffixTree|R_lapplyStringSet|R_newItemStringSet|finalizeS/) ours = 1 }
    /ERROR SUMMARY/ { summary = $0 }
    /definitely lost:|indirectly lost:/ { print }
    END {
        print summary
        printf "package: %d invalid accesses, %d uninitialised uses, %d lost blocks\n", invalid, uninit, lost
        exit (invalid + uninit + lost > 0) ? 1 : 0
    }
' "$1"
}

status=0
echo "== testthat suite"
scan_log "$log" || status=1
echo "== every function and entry point"
scan_log "$out/driver.log" || status=1
[ $driver_status -eq 0 ] || { echo "the memory driver did not finish cleanly"; status=1; }
echo "== interrupted build"
scan_log "$out/interrupt.log" || status=1
grep -q "interrupted build: caught" "$out/interrupt.out" || status=1
exit $status

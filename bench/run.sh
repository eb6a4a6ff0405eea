#!/bin/sh
# The whole benchmark run: inputs, an optimised build of the engine
# benchmarks, engine timings (medians of repetitions), peak memory of a tree
# build per input in separate processes, then from R, next to the
# suffix-array reference run as a whole process on the same inputs, the
# suffix-array and tree paths end to end and the suffix-array path's peak
# memory; suffix trees over many strings from R (bench/many_strings.R); the
# passage searches next to MUMmer (bench/passages.R); the searches next to
# e-mem, MUMmer, vmatch, genometools and PDict (bench/peers.R); the longest
# repeat along the DNA stream to 256 MB, and with BENCH_GENOMES=1 whole
# genomes of 1 and 2 GB (bench/genomes.R, some 15 minutes and 12 GB more);
# Ctrl-C into each phase of a 300 MB search (bench/interrupts.R); the memory
# estimates next to measured peaks (bench/estimates.R); small calls next to
# the main line before them (bench/small_calls.R); every search next to
# the same search on a base commit (bench/versus_base.R, about a minute and a
# half, and a first build of the base's library); then bench/RESULTS.md and
# bench/results.png.  RLIB names the R
# library that holds Zazirezo (default ./.rlib, where `make install` puts
# it); REPEATS the repetitions (default 3); BIG_REPEATS those on inputs of
# 16 MB and more (default 2, or REPEATS if fewer): a run on 64 MB takes tens
# of seconds, and the whole run has to fit in about 20 minutes.
set -eu
cd "$(dirname "$0")/.."
out=bench/out
rlib="${RLIB:-$(pwd)/.rlib}"
repeats="${REPEATS:-3}"
big_repeats="${BIG_REPEATS:-$([ "$repeats" -lt 2 ] && echo "$repeats" || echo 2)}"
mkdir -p "$out"

[ -s "$out/reads_100k.txt" ] || Rscript bench/extract.R "$out"

# The CMake build takes the engine's source list from src/Makevars, which
# configure writes and the package install's cleanup removes again.
[ -f src/Makevars ] || sh ./configure > "$out/configure.log"

cmake -S . -B build/bench -DSFA_BENCH=ON -DSFA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release > "$out/cmake.log"
cmake --build build/bench -j4 --target engine_bench memory_probe latency_probe sa_run >> "$out/cmake.log"

echo "== engine benchmarks"
SFA_BENCH_INPUTS="$out" SFA_BIG_REPEATS="$big_repeats" build/bench/engine_bench --benchmark_repetitions="$repeats" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/engine.json" --benchmark_out_format=json

echo "== peak memory"
: > "$out/memory.jsonl"
for name in english_100k english_1m english_all dna_1m dna_4m a_1m ab_1m fib_1m; do
    SFA_BENCH_INPUTS="$out" build/bench/memory_probe "$name" >> "$out/memory.jsonl"
done
for name in docs_8 docs_32 docs_200; do
    SFA_BENCH_INPUTS="$out" build/bench/memory_probe "$name" docs >> "$out/memory.jsonl"
done
cat "$out/memory.jsonl"

echo "== memory latency"
build/bench/latency_probe > "$out/latency.jsonl"
cat "$out/latency.jsonl"

echo "== end to end from R"
SFA_SA_RUN=build/bench/sa_run SFA_BIG_REPEATS="$big_repeats" \
    Rscript bench/bench.R "$rlib" "$out" "$out/r.json" "$repeats"

echo "== suffix trees over many strings, from R"
SFA_SA_RUN=build/bench/sa_run Rscript bench/many_strings.R "$rlib" "$out" "$out/many.json" "$repeats"

echo "== passages next to MUMmer, from R"
Rscript bench/passages.R "$rlib" "$out" "$out/passages.json" "$repeats"

echo "== next to the tools of the field: e-mem, MUMmer, vmatch, genometools, PDict"
BIG_REPEATS="$big_repeats" Rscript bench/peers.R "$rlib" "$out" "$out/peers.json" "$repeats"

echo "== the longest repeat along the DNA stream to 256 MB$( [ "${BENCH_GENOMES:-0}" = 1 ] && echo ', and whole genomes')"
SFA_SA_RUN=build/bench/sa_run BIG_REPEATS="$big_repeats" \
    Rscript bench/genomes.R "$rlib" "$out" "$out/genomes.json" "$repeats"

echo "== Ctrl-C into each phase of a 300 MB search"
Rscript bench/interrupts.R "$rlib" "$out" "$out/interrupts.json"

echo "== memory estimates next to measured peaks"
Rscript bench/estimates.R "$rlib" "$out" "$out/estimates.json"

echo "== small calls from R, next to the main line before them"
SFA_SA_RUN=build/bench/sa_run Rscript bench/small_calls.R "$rlib" "$out" "$out/small.json" "$repeats"

echo "== many short patterns in text without an index, next to PDict, from R"
Rscript bench/lookups.R "$rlib" "$out" "$repeats" | tee "$out/lookups.txt"

echo "== every search next to the base commit, from R"
Rscript bench/versus_base.R "$rlib" "$out" "$out/versus.json" "$repeats"

Rscript bench/report.R "$out" bench/RESULTS.md bench/results.png
echo "wrote bench/RESULTS.md and bench/results.png"

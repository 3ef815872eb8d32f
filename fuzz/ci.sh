#!/usr/bin/env bash
# Continuous integration's turn of the fuzzers: each one runs briefly from its seeds,
#
#   fuzz/ci.sh [SECONDS]      (default 45 seconds per fuzzer)
#
# and the run fails on the first crash, leak, sanitizer report, timeout or out-of-memory
# input (libFuzzer then stops with a non-zero status and writes the input to
# build-fuzz/artifacts/, shown here).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-45}"
for fuzzer in "" --model; do
    name="${fuzzer:+model}"
    name="${name:-scene} fuzzer"
    echo "== ${name}, ${seconds} s"
    mkdir -p "$root/build-fuzz"
    log="$root/build-fuzz/ci-${name%% *}.log"
    if ! "$root/fuzz/run.sh" $fuzzer "$seconds" >"$log" 2>&1; then
        tail -n 60 "$log"
        ls -l "$root/build-fuzz/artifacts/" 2>/dev/null || true
        echo "== ${name}: FAILED"
        exit 1
    fi
    grep -E "^(Done|stat::number_of_executed_units|INFO: seed corpus)" "$log" || true
    echo "== ${name}: no finding"
done

#!/usr/bin/env bash
# Builds the fuzzers into build-fuzz/ and runs one for a bounded time.
#
#   fuzz/run.sh [--model] [SECONDS] [extra libFuzzer options...]   (default 600 seconds)
#   fuzz/run.sh [--model] 0                                         build only
#   fuzz/run.sh [--model] replay FILE...                            run the given inputs once each
#
# Without --model the scene fuzzer runs (seeds fuzz/corpus and fuzz/regressions); with it the
# model fuzzer (seeds fuzz/models: good models and the hostile ones the readers must refuse
# in time). New inputs that reach new code go to build-fuzz/corpus or build-fuzz/model-corpus
# (the seeds stay as they are); a crashing, leaking or hanging input is written to
# build-fuzz/artifacts/ and the run stops there with a non-zero status. Keep a fixed finding
# among the seeds with a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
target=scene_fuzz
if [[ "${1:-}" == --model ]]; then
    target=model_fuzz
    shift
fi
mkdir -p "$out/corpus" "$out/model-corpus" "$out/artifacts" "$root/fuzz/regressions"

{ CXX=clang++ cmake -S "$root" -B "$out" -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$out" -j2 --target scene_fuzz model_fuzz; } >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

if [[ "${1:-}" == replay ]]; then
    shift
    files=()
    for f in "$@"; do files+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"); done
    exec "$out/$target" -runs=1 "${files[@]}"
fi

seconds="${1:-600}"
[[ "$seconds" == 0 ]] && exit 0
shift || true

# One process (the machine has two cores and builds share them); each input must finish
# within 10 s and 2 GiB. Paths are absolute: the targets work in a scratch folder.
if [[ "$target" == scene_fuzz ]]; then
    seeds=("$out/corpus" "$root/fuzz/corpus" "$root/fuzz/regressions")
    extra=(-dict="$root/fuzz/scene.dict")
else
    seeds=("$out/model-corpus" "$root/fuzz/models")
    extra=()
fi
exec "$out/$target" "${seeds[@]}" ${extra[@]+"${extra[@]}"} -artifact_prefix="$out/artifacts/" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 "$@"

#!/usr/bin/env bash
# Builds the scene fuzzer into build-fuzz/ and runs it for a bounded time.
#
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]     (default 600 seconds)
#   fuzz/run.sh 0                                           build only
#   fuzz/run.sh replay FILE...                              run the given inputs once each
#
# New inputs that reach new code go to build-fuzz/corpus (the seeds in fuzz/corpus stay
# as they are); a crashing, leaking or hanging input is written to build-fuzz/artifacts/
# and the run stops there. Keep a fixed finding in fuzz/regressions/ with a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/artifacts" "$root/fuzz/regressions"

{ CXX=clang++ cmake -S "$root" -B "$out" -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$out" -j2 --target scene_fuzz; } >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

if [[ "${1:-}" == replay ]]; then
    shift
    files=()
    for f in "$@"; do files+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"); done
    exec "$out/scene_fuzz" -runs=1 "${files[@]}"
fi

seconds="${1:-600}"
[[ "$seconds" == 0 ]] && exit 0
shift || true

# One process (the machine has two cores and builds share them); each input must finish
# within 10 s and 2 GiB. Paths are absolute: the target works in a scratch folder.
exec "$out/scene_fuzz" "$out/corpus" "$root/fuzz/corpus" "$root/fuzz/regressions" \
    -dict="$root/fuzz/scene.dict" -artifact_prefix="$out/artifacts/" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 "$@"

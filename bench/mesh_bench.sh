#!/usr/bin/env bash
# Times a million triangles read from a binary PLY file by a mesh block against the same
# triangles written as triangle blocks (wall time with hyperfine, peak memory with GNU time),
# and the start-up cost the model library would add to every run if korvel loaded it at
# start-up rather than at the first mesh block.
#
#   bench/mesh_bench.sh [KORVEL] [FOLDER]     defaults: build/korvel, $TMPDIR/korvel-mesh-bench
#
# Needs hyperfine and GNU time (scripts/install-deps --peers). The scenes are written by
# bench/mesh_gen.py the first time (about 135 MB); each picture is 160 x 120.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvel=$(realpath "${1:-$here/../build/korvel}")
work=${2:-${TMPDIR:-/tmp}/korvel-mesh-bench}
[ -f "$work/text-read.kvl" ] || python3 "$here/mesh_gen.py" -o "$work"
cd "$work"

"$korvel" -i text.kvl >/dev/null
"$korvel" -i mesh.kvl >/dev/null
if cmp -s text.ppm mesh.ppm; then echo "text.ppm and mesh.ppm are identical"; else echo "text.ppm and mesh.ppm DIFFER"; fi

echo "== reading alone (scenes without a camera stop after reading, status 255), then whole runs"
hyperfine -N -i --warmup 1 --runs "${RUNS:-5}" \
    "$korvel -i text-read.kvl" "$korvel -i mesh-read.kvl" "$korvel -i text.kvl" "$korvel -i mesh.kvl"

echo "== peak memory (GNU time)"
for scene in text-read mesh-read text mesh; do
    /usr/bin/time -f "$scene.kvl: peak %M KiB, wall %e s, user %U s, system %S s" \
        "$korvel" -i "$scene.kvl" >/dev/null || true
done

echo "== start-up: 100 spheres at 1 x 1 pixel, as is and with the model library loaded at start"
library=$(ldconfig -p | awk '/libassimp\.so\.[0-9]+ /{print $NF; exit}')
hyperfine -N --warmup 20 --runs "${STARTUP_RUNS:-300}" \
    "env $korvel -i spheres.kvl" "env LD_PRELOAD=$library $korvel -i spheres.kvl"

#!/usr/bin/env bash
# Measure the peers (POV-Ray 3.7 and Tachyon) on the extra benchmarks of
# gen_extra.py (scatter-*, interior), the way the kit's run-peers.sh measures
# them on its own: hyperfine for wall and CPU time, then one /usr/bin/time -v
# run per case for the peak memory and the peer's own parse and render times.
#
# Usage: bench/run_peers_extra.sh [options]
#   -s SIZE     small | medium | large: largest size class (default small:
#               scatter-2k and interior; medium adds scatter-20k, large scatter-200k)
#   -b "NAMES"  only these benchmarks, e.g. -b "interior" (overrides -s)
#   -w DIR      work directory for scenes, images and results
#               (default ${TMPDIR:-/tmp}/korvel-bench-extra)
#   -r RUNS     timed runs per case (default 5; 3 for scenes of 100k+ primitives)
#   -t "LIST"   thread counts (default "1 2")
#   -p "LIST"   peers to run: pov, tachyon (default "pov tachyon")
#
# Needs: python3, hyperfine, povray (3.7), tachyon, GNU time (/usr/bin/time);
# scripts/install-deps --peers installs them.
# Binaries can be overridden with POVRAY=... and TACHYON=... in the environment.
#
# Results: DIR/results/summary.tsv (median wall time, mean CPU time, peak
# memory, the peer's own parse and render times; the kit's columns), plus
# hyperfine's JSON and the peer's console output for every case. The summary
# covers every case in DIR/results, so a work directory shared with the kit's
# run-peers.sh (-w) gives one table of both.
#
# POV-Ray's default I/O restrictions only let it write into the current
# directory and /tmp, so everything is run from inside the work directory.

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
gen="$here/gen_extra.py"
size=small
only=""
work="${TMPDIR:-/tmp}/korvel-bench-extra"
runs=""
threads="1 2"
peers="pov tachyon"
POVRAY=${POVRAY:-povray}
TACHYON=${TACHYON:-tachyon}

while getopts "s:b:w:r:t:p:h" opt; do
  case $opt in
    s) size=$OPTARG ;;
    b) only=$OPTARG ;;
    w) work=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) threads=$OPTARG ;;
    p) peers=$OPTARG ;;
    h) sed -n '2,28p' "$0"; exit 0 ;;
    *) exit 2 ;;
  esac
done

for tool in python3 hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
for peer in $peers; do
  case $peer in
    pov)     command -v "$POVRAY" >/dev/null || { echo "missing: $POVRAY" >&2; exit 1; } ;;
    tachyon) command -v "$TACHYON" >/dev/null || { echo "missing: $TACHYON" >&2; exit 1; } ;;
    *)       echo "unknown peer: $peer (pov, tachyon)" >&2; exit 2 ;;
  esac
done

mkdir -p "$work/results"
if [ -n "$only" ]; then
  # shellcheck disable=SC2086
  names=$(python3 "$gen" --names --only $only)
else
  names=$(python3 "$gen" --names --size "$size")
fi
# shellcheck disable=SC2086
python3 "$gen" -o "$work" --formats pov,dat --only $names
cd "$work"

peer_cmd() {  # peer name width height threads -> command line
  local peer=$1 name=$2 w=$3 h=$4 t=$5
  case $peer in
    pov)     echo "$POVRAY -D -V +WT$t +W$w +H$h -A +FP +I$name.pov +O$name-pov-t$t.ppm File_Gamma=1.0" ;;
    tachyon) echo "$TACHYON $name.dat -shade_phong -aasamples 0 -numthreads $t -format PPM -o $name-tachyon-t$t.ppm" ;;
  esac
}

for name in $names; do
  # width, height and primitive count from the manifest gen_extra.py wrote
  read -r w h prims < <(awk -F'\t' -v n="$name" '$1 == n { print $2, $3, $4 }' manifest.tsv)
  n=${runs:-$([ "$prims" -ge 100000 ] && echo 3 || echo 5)}
  for peer in $peers; do
    for t in $threads; do
      tag="$name-$peer-t$t"
      cmd=$(peer_cmd "$peer" "$name" "$w" "$h" "$t")
      echo "== $tag: $cmd"
      hyperfine --warmup 1 --runs "$n" --export-json "results/$tag.json" \
        --command-name "$tag" "$cmd"
      # one more run for peak memory and the peer's own timing report
      /usr/bin/time -v -o "results/$tag.time" $cmd > "results/$tag.log" 2>&1
    done
  done
done

python3 - "$work/results" <<'EOF'
import glob, json, os, re, sys

res = sys.argv[1]
rows = []

def secs(text, pattern):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else None

for js in sorted(glob.glob(os.path.join(res, "*.json"))):
    tag = os.path.basename(js)[:-5]
    name, peer, t = tag.rsplit("-", 2)
    r = json.load(open(js))["results"][0]
    wall = r["median"]
    cpu = r["user"] + r["system"]             # hyperfine reports means here
    timef = os.path.join(res, tag + ".time")
    logf = os.path.join(res, tag + ".log")
    peak = None
    if os.path.exists(timef):
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(timef).read())
        peak = int(m.group(1)) / 1024.0 if m else None
    log = open(logf, errors="replace").read() if os.path.exists(logf) else ""
    if peer == "pov":
        parse = secs(log, r"Parse Time:.*\(([\d.]+) seconds\)")
        bound = secs(log, r"Bounding Time:.*\(([\d.]+) seconds\)")
        if parse is not None and bound is not None:
            parse += bound
        render = secs(log, r"Trace Time:.*\(([\d.]+) seconds\)")
    else:
        parse = secs(log, r"Scene Parsing Time:\s+([\d.]+)")
        pre = secs(log, r"Preprocessing Time:\s+([\d.]+)")
        if parse is not None and pre is not None:
            parse += pre
        render = secs(log, r"Ray Tracing Time:\s+([\d.]+)")
    rows.append((name, peer, t[1:], wall, cpu, peak, parse, render))

f = lambda v, d=2: "-" if v is None else ("%.*f" % (d, v))
out = os.path.join(res, "summary.tsv")
with open(out, "w") as o:
    o.write("benchmark\tpeer\tthreads\twall_median_s\tcpu_mean_s\tpeak_MiB\tparse_s\trender_s\n")
    for r in rows:
        o.write("\t".join((r[0], r[1], r[2], f(r[3]), f(r[4]), f(r[5], 1), f(r[6]), f(r[7]))) + "\n")
print(open(out).read())
print("written:", out)
EOF

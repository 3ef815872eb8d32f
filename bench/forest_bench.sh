#!/bin/sh
# forest_bench.sh - times the forest scenes of gen_forest.py: KORVEL instanced and flat,
# POV-Ray instanced, Tachyon flat; at 1 and 2 threads.
#
#   python3 bench/gen_forest.py -o /tmp/forest            # 100 000 trees
#   bench/forest_bench.sh /tmp/forest 100000 build/korvel  # prints one line per run
#
# For KORVEL each line gives
#   read     wall time of reading the scene alone: a scene that includes the benchmark and
#            then stops on a word that is no block (the run ends after the last byte is read)
#   build    wall time of a 1 x 1 pixel render minus `read`: the hierarchies and the rest
#   render   KORVEL's own "Rendering time" (processor time of the render, all threads) and
#            the render's wall time (--stats)
#   peak     the full render's largest resident set (GNU time, kilobytes)
# POV-Ray and Tachyon print their own phase times; the lines give their wall time and peak.
# The machine's other work shows in every figure: run it twice and keep the lower numbers.
# Memory: the flat forest of 100 000 trees takes KORVEL about 9 GB; Tachyon went past 23 GB
# on it (the system killed it), so give Tachyon the 10 000-tree forest on a smaller machine.
set -eu
dir=${1:?folder of the forest files}
trees=${2:-100000}
korvel=$(realpath "${3:-build/korvel}")
cd "$dir"
timed() { # label, command...: runs the command under GNU time; prints "wall peak"
    label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$label.time" "$@" >"$label.out" 2>"$label.err" || true
    tail -n 1 "$label.time" # GNU time puts a line before it when the command fails
}

for scene in "forest-$trees" "forest-$trees-flat"; do
    [ -f "$scene.kvl" ] || continue
    printf 'include "%s.kvl"\nend_of_the_benchmark\n' "$scene" >"$scene-read.kvl"
    for threads in 1 2; do
        read_wall=$(timed "$scene-read-$threads" "$korvel" -i "$scene-read.kvl" --threads "$threads" | cut -d' ' -f1)
        small_wall=$(timed "$scene-small-$threads" "$korvel" -i "$scene.kvl" --threads "$threads" -r 1 1 -o small | cut -d' ' -f1)
        set -- $(timed "$scene-full-$threads" "$korvel" -i "$scene.kvl" --threads "$threads" -o "$scene-$threads" --stats)
        cpu=$(sed -n 's/.*Rendering time: \([0-9.]*\).*/\1/p' "$scene-full-$threads.out")
        wall=$(sed -n 's/.*Wall time *\([0-9.]*\) s.*/\1/p' "$scene-full-$threads.out")
        echo "korvel $scene threads $threads: read ${read_wall}s build $(echo "$small_wall - $read_wall" | bc)s" \
             "render ${cpu}s cpu ${wall}s wall, total ${1}s, peak $2 KB"
    done
done

if command -v povray >/dev/null && [ -f "forest-$trees.pov" ]; then
    for threads in 1 2; do
        set -- $(timed "pov-$threads" povray -D -V +WT$threads +W640 +H480 -A +FP "+Iforest-$trees.pov" \
                 "+Oforest-$trees-pov-$threads.ppm" File_Gamma=1.0)
        phases=$(grep -E "Parse Time|Bounding Time|Trace Time" "pov-$threads.err" | tr -s ' ' | tr '\n' ';')
        echo "povray forest-$trees threads $threads: total ${1}s, peak $2 KB; $phases"
    done
fi
if command -v tachyon >/dev/null && [ -f "forest-$trees-flat.dat" ]; then
    for threads in 1 2; do
        set -- $(timed "tachyon-$threads" tachyon -numthreads "$threads" -shade_phong -format PPM \
                 -o "forest-$trees-tachyon-$threads.ppm" "forest-$trees-flat.dat")
        phases=$(grep -E "Parsing Time|Preprocessing Time|Ray Tracing Time" "tachyon-$threads.out" | tr -s ' ' | tr '\n' ';')
        echo "tachyon forest-$trees-flat threads $threads: total ${1}s, peak $2 KB; $phases"
    done
fi

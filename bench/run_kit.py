#!/usr/bin/env python3
"""Times KORVEL on the peer benchmark kit: wall time, processor time and peak memory.

Writes the kit's scenes with its generator (gen.py, found beside this repository in
shared/bench unless --kit says otherwise) and this folder's extra scenes with gen_extra.py
(scatter-*, interior), renders each one several times with the korvel binary and prints a
table of medians: the kit's benchmarks first, then the extra ones (--scenes picks). Each run is timed with os.wait4, so the figures cover
the whole process (reading, building, rendering, writing); the peak memory comes from one more
run under GNU time (/usr/bin/time), as the peers' is measured.

  bench/run_kit.py --korvel build/korvel                     # small benchmarks, 1 and 2 threads
  bench/run_kit.py --size large --threads 1 2 --runs 3       # everything up to mesh-1m
  bench/run_kit.py --scenes extra --threads 1 --runs 1       # scatter-2k and interior, once
  bench/run_kit.py --only spheres interior                   # names from either generator

Both searches and the peers, side by side (the closing table of the fast search's issue):

  bench/run_kit.py --size large --modes default fast --peers tachyon pov --threads 1 2 --runs 3

--modes runs KORVEL with its default search, with --fast-search, or both; --peers adds
Tachyon and POV-Ray (the command lines of run-peers.sh; sizes from manifest.tsv). The runs of
one benchmark and thread count are interleaved round by round (paired), so a load that comes
and goes touches every renderer alike. With both modes, the table says whether the fast
search's picture is the default's byte for byte, and its "walked" column gives the share of
searches the fast search handed back to the walk (from one more run with --stats).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def peak_mib(cmd, cwd):
    """Largest resident set of one run, as GNU time reports it. (The resource usage of a
    child of this script would also count the pages of the interpreter it was forked from.)"""
    report = os.path.join(cwd, ".korvel-peak")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *cmd], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib / 1024.0


def peer_command(peer, name, width, height, threads):
    if peer == "tachyon":
        return [os.environ.get("TACHYON", "tachyon"), f"{name}.dat", "-shade_phong", "-aasamples", "0",
                "-numthreads", str(threads), "-format", "PPM", "-o", f"{name}-tachyon-t{threads}.ppm"]
    return [os.environ.get("POVRAY", "povray"), "-D", "-V", f"+WT{threads}", f"+W{width}", f"+H{height}", "-A",
            "+FP", f"+I{name}.pov", f"+O{name}-pov-t{threads}.ppm", "File_Gamma=1.0"]


def manifest_sizes(work):
    sizes = {}
    with open(os.path.join(work, "manifest.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            sizes[fields[0]] = (int(fields[1]), int(fields[2]))
    return sizes


def walked_share(cmd, cwd):
    """The share of searches --fast-search handed back to the walk, from its --stats block."""
    out = subprocess.run([*cmd, "--stats", "--quiet"], cwd=cwd, check=True, capture_output=True, text=True).stdout
    m = re.search(r"share\s+([\d.]+) %", out)
    # No such line: the scene was left to the walk (too few or too many primitives).
    return m.group(1) + " %" if m else "all (walk)"


def run_once(cmd, cwd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed with status {proc.returncode}:\n{out.decode()}{err.decode()}")
    cpu = usage.ru_utime + usage.ru_stime
    text = out.decode(errors="replace")
    m = re.search(r"Rendering time:\s+([\d.]+)", text)
    render = float(m.group(1)) if m else float("nan")
    return wall, cpu, render


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--korvel", default=os.path.join(HERE, "..", "build", "korvel"))
    ap.add_argument("--kit", default=os.path.join(HERE, "..", "..", "shared", "bench"))
    ap.add_argument("--extra", default=os.path.join(HERE, "gen_extra.py"),
                    help="generator of the extra scenes (default: gen_extra.py beside this script)")
    ap.add_argument("--scenes", default="all", choices=["all", "kit", "extra"],
                    help="the kit's benchmarks, the extra ones or both (default)")
    ap.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "korvel-bench"))
    ap.add_argument("--size", default="small", choices=["small", "medium", "large"])
    ap.add_argument("--only", nargs="*", help="benchmark names (overrides --size)")
    ap.add_argument("--threads", nargs="*", type=int, default=[1, 2])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--pqs", type=int, default=0, help="queue size for -pqs (0: default)")
    ap.add_argument("--modes", nargs="*", default=["default"], choices=["default", "fast"],
                    help="KORVEL's searches to time: default, fast (--fast-search) or both")
    ap.add_argument("--peers", nargs="*", default=[], choices=["tachyon", "pov"],
                    help="peer renderers to time beside KORVEL")
    args = ap.parse_args()

    korvel = os.path.abspath(args.korvel)
    gens = []
    if args.scenes in ("all", "kit"):
        gens.append(os.path.join(args.kit, "gen.py"))
    if args.scenes in ("all", "extra"):
        gens.append(args.extra)
    os.makedirs(args.work, exist_ok=True)

    def names_of(gen, *selection):
        cmd = [sys.executable, gen, "--names", *selection]
        return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()

    # Every generator gets the names it knows; --only may mix names of both.
    chosen = []
    known = set()
    for gen in gens:
        every = names_of(gen, "--size", "large")
        known.update(every)
        if args.only:
            mine = [n for n in args.only if n in every]
            chosen.append((gen, names_of(gen, "--only", *mine) if mine else []))
        else:
            chosen.append((gen, names_of(gen, "--size", args.size)))
    unknown = [n for n in (args.only or []) if n not in known]
    if unknown:
        ap.error(f"unknown benchmark(s) {' '.join(unknown)}; the generators list theirs with --list")
    names = []
    for gen, mine in chosen:
        if mine:
            formats = ",".join(["kvl"] + (["dat"] if "tachyon" in args.peers else [])
                               + (["pov"] if "pov" in args.peers else []))
            subprocess.run([sys.executable, gen, "-o", args.work, "--formats", formats, "--only", *mine],
                           check=True, capture_output=True)
        names += mine

    sizes = manifest_sizes(args.work) if args.peers else {}
    both = "default" in args.modes and "fast" in args.modes
    print("| benchmark | threads | renderer | wall s | CPU s | peak MiB | rendering s | walked | same picture |")
    print("|---|---|---|---:|---:|---:|---:|---:|---|")
    for name in names:
        for threads in args.threads:
            # Every renderer of this benchmark and thread count: (label, command, output picture).
            variants = []
            for mode in args.modes:
                out = f"{name}-korvel" + ("-fast" if mode == "fast" else "") + f"-t{threads}"
                cmd = [korvel, "-i", f"{name}.kvl", "-o", out, "--threads", str(threads)]
                if args.pqs:
                    cmd += ["-pqs", str(args.pqs)]
                if mode == "fast":
                    cmd.append("--fast-search")
                variants.append(("korvel" + (" --fast-search" if mode == "fast" else ""), cmd, out))
            for peer in args.peers:
                width, height = sizes[name]
                variants.append((peer, peer_command(peer, name, width, height, threads), None))
            for _, cmd, _ in variants:
                run_once(cmd, args.work)  # warm-up
            # Paired: one run of each renderer per round.
            runs = {label: [] for label, _, _ in variants}
            for _ in range(args.runs):
                for label, cmd, _ in variants:
                    runs[label].append(run_once(cmd, args.work))
            same = ""
            if both:
                pictures = [f for _, _, f in variants[:2]]
                found = [p for p in os.listdir(args.work)
                         if any(p.startswith(f + ".") for f in pictures)]
                data = {}
                for p in found:
                    with open(os.path.join(args.work, p), "rb") as f:
                        data[p.split(".")[0]] = f.read()
                same = "yes" if len(data) == 2 and len(set(data.values())) == 1 else "NO"
            for label, cmd, _ in variants:
                wall, cpu, render = (statistics.median(r[i] for r in runs[label]) for i in range(3))
                peak = peak_mib(cmd, args.work)
                walked = walked_share(cmd, args.work) if "--fast-search" in cmd else ""
                shown = f"{render:.3f}" if render == render else ""
                print(f"| {name} | {threads} | {label} | {wall:.3f} | {cpu:.3f} | {peak:.1f} | {shown} | {walked} | "
                      f"{same if label.startswith('korvel') else ''} |", flush=True)


if __name__ == "__main__":
    main()

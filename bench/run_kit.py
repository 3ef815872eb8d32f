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
            subprocess.run([sys.executable, gen, "-o", args.work, "--formats", "kvl", "--only", *mine],
                           check=True, capture_output=True)
        names += mine

    print("| benchmark | threads | wall s | CPU s | peak MiB | rendering s |")
    print("|---|---|---:|---:|---:|---:|")
    for name in names:
        for threads in args.threads:
            cmd = [korvel, "-i", f"{name}.kvl", "-o", f"{name}-korvel", "--threads", str(threads)]
            if args.pqs:
                cmd += ["-pqs", str(args.pqs)]
            run_once(cmd, args.work)  # warm-up
            runs = [run_once(cmd, args.work) for _ in range(args.runs)]
            wall, cpu, render = (statistics.median(r[i] for r in runs) for i in range(3))
            peak = peak_mib(cmd, args.work)
            print(f"| {name} | {threads} | {wall:.3f} | {cpu:.3f} | {peak:.1f} | {render:.3f} |",
                  flush=True)


if __name__ == "__main__":
    main()

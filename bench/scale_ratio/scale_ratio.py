#!/usr/bin/env python3
"""Time per person at a large size against a tenth of it, on a host whose speed swings.

    bench/scale_ratio/scale_ratio.py [--build build] [--folder DIR] [--rounds N] [--side-by-side]
                                     {import,export,website} [size]

One run at the size (default 1,000,000 persons), then ten runs at a tenth of it, in rounds: the ten
take about as long as the one, so both sizes meet the host's slow and quick spells over the same
stretch of time. Two runs of one build can differ by a third on a shared machine, so a single pair
says little. Each round prints the time per person of the large run, the mean of the small ones,
their spread and the ratio (wall and CPU); the end prints every round's ratio and their mean.

With --side-by-side, the small runs go on beside the large one instead, one after another for as
long as it runs: both sizes then meet the same spells at the same moments on the same processors,
where one run after the other meets them by chance (this host's spells last minutes and slow a run
by up to half, and they come to one virtual processor and not to another: runs bound to two of
them differed by nearly 40% side by side). The two compete a little for the memory and the disk.

Each round also prints what a read from a random place in memory costs on this host, over heaps of
the two runs' peaks (`memory_latency`): pages reach their records all over memory, and where that
cost grows with the heap (a virtual machine's address translation), the large run pays more for
each such read whatever the program does.

The benchmarks make their own data: the import its GEDCOM file, the export and the web site a family
package each size, kept in the folder for the later runs and made by a run that is not counted (a run
that makes the package also holds it in memory). The web site needs room for the large
site (about 8 GB and 3.1 million files at 1,000,000 persons); a small tmpfs runs out of inodes.
Not part of `make test`.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Each benchmark: its folder and program, the pattern of its time per person (wall, CPU) in µs and
# that of its peak memory.
BENCHMARKS = {
    "import": ("gedcom_import", "bench_gedcom_import", r"time per person: ([\d.]+) us \(CPU ([\d.]+) us\)",
               r"peak memory of the import: ([\d.]+ MiB)"),
    "export": ("gedcom_export", "bench_gedcom_export", r"([\d.]+) us a person \(([\d.]+) us CPU\)",
               r"peak memory of the export: ([\d.]+ MiB)"),
    "website": ("website", "bench_website", r"per person: ([\d.]+) us, ([\d.]+) us CPU",
                r"until every file is on disk.*?peak ([\d.]+ MB)"),
}


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def kept_package(kind, folder, persons):
    """Where the export and the web site benchmarks keep the package they make (None for the import)."""
    if kind == "export":
        return os.path.join(folder, "export-%d" % persons, "family.gnrpkg")
    if kind == "website":
        return os.path.join(folder, "%d" % persons, "family.gnrpkg")
    return None


def make_package(kind, program, folder, persons):
    """A run that makes the package holds it in memory too: it is made by a run of its own, not counted."""
    package = kept_package(kind, folder, persons)
    if package and not os.path.isdir(package):
        print("  making the package of %d persons" % persons, flush=True)
        run_once(kind, program, folder, persons)
        if not os.path.isdir(package):
            sys.exit("%s %d kept no package in %s" % (os.path.basename(program), persons, package))


def run(kind, program, folder, persons):
    """One run of the benchmark at `persons`: its time per person (wall, CPU) and peak memory, or exits
    with its output."""
    make_package(kind, program, folder, persons)
    return run_once(kind, program, folder, persons)


def start_once(kind, program, folder, persons):
    """Starts one run; `finish_once` waits for it."""
    env = dict(os.environ)
    command = [program, str(persons)]
    if kind == "import":
        env["TMPDIR"] = os.path.join(folder, "tmp")
        os.makedirs(env["TMPDIR"], exist_ok=True)
    elif kind == "export":
        # The package made by the first run is exported again by the later ones.
        env["GENORRA_BENCH_FOLDER"] = os.path.join(folder, "export-%d" % persons)
        os.makedirs(env["GENORRA_BENCH_FOLDER"], exist_ok=True)
        command.append("--benchmark_filter=BM_ExportGedcom")
    else:
        env["BENCH_WEBSITE_FOLDER"] = folder
    site = os.path.join(folder, "site-%d" % persons)
    shutil.rmtree(site, ignore_errors=True)
    # A file, not a pipe: the large run writes while nobody reads it.
    output = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT, text=True)
    return process, output, site


def finish_once(kind, program, persons, started):
    process, output, site = started
    process.wait()
    output.seek(0)
    text = output.read()
    output.close()
    shutil.rmtree(site, ignore_errors=True)
    found = re.search(BENCHMARKS[kind][2], text)
    if process.returncode != 0 or not found:
        sys.exit("%s %d failed (exit %d):\n%s" % (os.path.basename(program), persons, process.returncode, text[-4000:]))
    peak = re.search(BENCHMARKS[kind][3], text)
    return float(found.group(1)), float(found.group(2)), peak.group(1) if peak else "unknown"


def run_once(kind, program, folder, persons):
    return finish_once(kind, program, persons, start_once(kind, program, folder, persons))


def side_by_side(kind, program, folder, large, small):
    """The large run and, beside it, small runs one after another for as long as it takes: both sizes
    meet the host's spells at the same moments. Only the small runs that end before the large one
    are counted."""
    make_package(kind, program, folder, large)
    make_package(kind, program, folder, small)
    big = start_once(kind, program, folder, large)
    tenth = []
    try:
        while big[0].poll() is None:
            result = run_once(kind, program, folder, small)
            if big[0].poll() is None:
                tenth.append(result)
    except SystemExit:
        big[0].kill()  # a small run failed: the large one is not left running
        raise
    return finish_once(kind, program, large, big), tenth


def latency(build, peaks):
    """What a random read costs over heaps of `peaks` (texts such as "1572 MB"), or None."""
    program = os.path.abspath(os.path.join(build, "bench", "scale_ratio", "memory_latency"))
    sizes = []
    for peak in peaks:
        found = re.match(r"([\d.]+)", peak)
        if not found:
            return None
        sizes.append(str(max(1, round(float(found.group(1))))))
    if not os.access(program, os.X_OK):
        return None
    out = subprocess.run([program] + sizes, stdout=subprocess.PIPE, text=True)
    found = re.findall(r"([\d.]+) ns a read", out.stdout)
    if out.returncode != 0 or len(found) != len(sizes):
        return None
    return list(zip(sizes, (float(f) for f in found)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("kind", choices=sorted(BENCHMARKS))
    parser.add_argument("size", nargs="?", type=int, default=1_000_000)
    parser.add_argument("--build", default="build", help="the build folder with the benchmarks (default: build)")
    parser.add_argument("--folder", help="where packages and sites go (default: a new temporary folder, removed after)")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--side-by-side", action="store_true",
                        help="run the small runs beside the large one instead of after it")
    args = parser.parse_args()
    if args.size < 40_000 or args.rounds < 1:
        parser.error("the size is at least 40,000 persons and there is at least one round")
    subfolder, name = BENCHMARKS[args.kind][:2]
    program = os.path.abspath(os.path.join(args.build, "bench", subfolder, name))
    if not os.access(program, os.X_OK):
        sys.exit("%s is not built: cmake --build %s --target benchmarks" % (program, args.build))
    folder = os.path.abspath(args.folder) if args.folder else tempfile.mkdtemp(prefix="scale-ratio-")
    os.makedirs(folder, exist_ok=True)
    large, small = args.size, args.size // 10
    if args.side_by_side and len(os.sched_getaffinity(0)) < 4:
        parser.error("side by side needs four processors")
    ratios = []
    try:
        for round_number in range(1, args.rounds + 1):
            started = time.time()
            print("round %d: %s at %d persons, load %s" % (round_number, args.kind, large, load()), flush=True)
            if args.side_by_side:
                big, tenth = side_by_side(args.kind, program, folder, large, small)
                if len(tenth) < 3:
                    sys.exit("only %d runs of %d persons ended beside the large run" % (len(tenth), small))
            else:
                big = run(args.kind, program, folder, large)
                tenth = [run(args.kind, program, folder, small) for _ in range(10)]
            wall = statistics.mean(t[0] for t in tenth)
            cpu = statistics.mean(t[1] for t in tenth)
            ratios.append((big[0] / wall, big[1] / cpu))
            print("  %d persons: %.1f us a person (CPU %.1f us), peak %s" % (large, big[0], big[1], big[2]))
            print("  %d persons, %d runs: mean %.1f us (CPU %.1f us), runs from %.1f to %.1f us" % (
                small, len(tenth), wall, cpu, min(t[0] for t in tenth), max(t[0] for t in tenth)))
            print("  ratio %.3f (CPU %.3f), %.0f s, load %s" % (ratios[-1][0], ratios[-1][1], time.time() - started,
                                                                load()), flush=True)
            reads = latency(args.build, [tenth[-1][2], big[2]])
            if reads:
                print("  a random read: %.0f ns over %s MB, %.0f ns over %s MB (%.2f times)" % (
                    reads[0][1], reads[0][0], reads[1][1], reads[1][0], reads[1][1] / reads[0][1]), flush=True)
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)
    print("ratios of time per person, %d against %d persons: %s; mean %.3f (CPU %.3f)" % (
        large, small, ", ".join("%.3f" % r[0] for r in ratios), statistics.mean(r[0] for r in ratios),
        statistics.mean(r[1] for r in ratios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

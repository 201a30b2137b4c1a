#!/usr/bin/env python3
"""Genorra against Gramps on the same generated GEDCOM files, side by side in one alternating run.

    bench/peer_compare/compare_with_gramps.py [--build build] [--folder DIR] [--steps import,export,website]
                                              [--pairs N] [--reuse] [sizes...] (default sizes: 10000 100000)

For every size: GEDCOM import (Genorra's import of the file / Gramps importing it into a new tree),
GEDCOM export (each program exporting what it imported from that file) and the web site (Genorra's
template site / Gramps' narrated web site report). The runs alternate, Genorra first: 3 pairs a step
up to 10,000 persons, 2 above, unless --pairs says otherwise. Every run is timed as a whole process
under /usr/bin/time -v (wall, user+sys CPU, maximum resident set size); for Genorra the step's own
time and peak as its benchmark prints them too. The load average is noted before each run, since
others may build on the machine at the same time.

Writes runs.tsv (one line a run) and table.md (one line a pair, with the ratios) into the folder, and
prints the table. Not part of `make test`: it needs Gramps, which the project does not install.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The narrated web report with the pages the template site also has (persons, families, places,
# sources, statistics, the ancestor graph on person pages); no event pages, maps, media or download.
GRAMPS_WEB_OPTIONS = (
    "name=navwebpage,filter=0,living_people=99,inc_families=True,inc_places=True,inc_sources=True,"
    "inc_events=False,inc_stats=True,ancestortree=True,gallery=False,placemappages=False,"
    "familymappages=False,incdownload=False,inc_gendex=False,inc_addressbook=False,inc_repository=False"
)
STEPS = ("import", "export", "website")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def timed(command, log, env=None, cwd=None):
    """Runs `command` under /usr/bin/time -v; returns its figures and its standard output."""
    figures_file = log + ".time"
    before = load()
    with open(log, "wb") as out:
        result = subprocess.run(["/usr/bin/time", "-v", "-o", figures_file] + command, stdout=out,
                                stderr=subprocess.STDOUT, env=env, cwd=cwd)
    with open(figures_file) as f:
        text = f.read()

    def field(name):
        m = re.search(r"^\s*" + re.escape(name) + r".*: (\S+)$", text, re.MULTILINE)
        return m.group(1) if m else "0"

    elapsed = field("Elapsed (wall clock) time")
    seconds = 0.0
    for part in elapsed.split(":"):
        seconds = seconds * 60 + float(part)
    figures = {
        "ok": result.returncode == 0,
        "wall": seconds,
        "cpu": float(field("User time")) + float(field("System time")),
        "peak": int(field("Maximum resident set size")) / 1024.0,
        "load": before,
    }
    with open(log, "rb") as f:
        output = f.read().decode("utf-8", "replace")
    return figures, output


def number(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else None


class Comparison:
    def __init__(self, build, folder, reuse=False):
        self.build = os.path.abspath(build)
        self.folder = folder
        self.reuse = reuse
        self.runs = []
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("DISPLAY", None)
        self.env.pop("GENORRA_BENCH_KEEP", None)

    def tool(self, folder, name):
        return os.path.join(self.build, "bench", folder, name)

    def fresh(self, name):
        path = os.path.join(self.folder, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    # --- preparation (not measured) ---

    def prepare(self, persons):
        """The generated file of `persons` persons and Genorra's package imported from it."""
        source = os.path.join(self.folder, "%d" % persons)
        if self.reuse and os.path.isfile(os.path.join(source, "bench.ged")) \
                and os.path.isdir(os.path.join(source, "family.gnrpkg")):
            return source
        out = subprocess.run([self.tool("gedcom_import", "bench_gedcom_import"), str(persons)], capture_output=True,
                             env=dict(self.env, GENORRA_BENCH_KEEP="1"), text=True)
        kept = re.search(r"kept in (\S+)", out.stdout)
        if out.returncode != 0 or not kept:
            sys.exit("the import benchmark failed:\n" + out.stdout + out.stderr)
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(source)
        shutil.move(os.path.join(kept.group(1), "bench.ged"), os.path.join(source, "bench.ged"))
        shutil.move(os.path.join(kept.group(1), "bench.gnrpkg"), os.path.join(source, "family.gnrpkg"))
        shutil.rmtree(kept.group(1), ignore_errors=True)
        return source

    # --- one run of each program and step ---

    def genorra(self, step, persons, source, log):
        work = self.fresh("genorra-run")
        env = dict(self.env, HOME=work)
        if step == "import":
            figures, out = timed([self.tool("gedcom_import", "bench_gedcom_import"),
                                  os.path.join(source, "bench.ged"), str(persons)], log, env)
            figures["own"] = number(r"import into new package: ([\d.]+) s", out)
            figures["own_peak"] = number(r"peak memory of the import: ([\d.]+) MiB", out)
        elif step == "export":
            shutil.copytree(os.path.join(source, "family.gnrpkg"), os.path.join(work, "family.gnrpkg"))
            figures, out = timed([self.tool("gedcom_export", "bench_gedcom_export"), str(persons),
                                  "--benchmark_filter=BM_ExportGedcom"], log, dict(env, GENORRA_BENCH_FOLDER=work))
            figures["own"] = number(r"export: ([\d.]+) s", out)
            figures["own_peak"] = number(r"peak memory of the export: ([\d.]+) MiB", out)
        else:
            shutil.copytree(os.path.join(source, "family.gnrpkg"), os.path.join(work, "%d" % persons, "family.gnrpkg"))
            figures, out = timed([self.tool("website", "bench_website"), str(persons)], log,
                                 dict(env, BENCH_WEBSITE_FOLDER=work))
            figures["own"] = number(r": ([\d.]+) s until every file is on disk", out)
            figures["own_peak"] = number(r"until every file is on disk.*?peak ([\d.]+) MB", out)
            figures["files"] = number(r"([\d]+) files", out)
        shutil.rmtree(work, ignore_errors=True)
        return figures

    def gramps(self, step, persons, source, log):
        home = self.fresh("gramps-run")
        env = dict(self.env, HOME=home, GRAMPSHOME=home)
        tree = os.path.join(source, "gramps-home")
        if step == "import":
            figures, _ = timed(["gramps", "-C", "bench", "-i", os.path.join(source, "bench.ged")], log, env)
            # The first import's tree is the one the export and the web site start from.
            if figures["ok"] and not os.path.isdir(tree):
                shutil.copytree(home, tree, symlinks=True)
        else:
            if not os.path.isdir(tree):
                return None
            shutil.rmtree(home)
            shutil.copytree(tree, home, symlinks=True)
            if step == "export":
                figures, _ = timed(["gramps", "-O", "bench", "-e", os.path.join(home, "export.ged")], log, env)
                figures["ok"] = figures["ok"] and os.path.getsize(os.path.join(home, "export.ged")) > 0
            else:
                site = os.path.join(home, "site")
                figures, _ = timed(["gramps", "-O", "bench", "-a", "report", "-p",
                                    GRAMPS_WEB_OPTIONS + ",target=" + site], log, env)
                files = sum(len(f) for _, _, f in os.walk(site))
                figures["files"] = files
                figures["ok"] = figures["ok"] and files > 0
        shutil.rmtree(home, ignore_errors=True)
        return figures

    def measure(self, persons, steps, pairs):
        source = self.prepare(persons)
        print("%d persons: %s (%.1f MB)" % (persons, os.path.join(source, "bench.ged"),
                                             os.path.getsize(os.path.join(source, "bench.ged")) / 1e6), flush=True)
        for step in steps:
            for pair in range(1, pairs + 1):
                for program in ("genorra", "gramps"):
                    log = os.path.join(self.folder, "%s-%s-%d-%d.log" % (program, step, persons, pair))
                    run = getattr(self, program)(step, persons, source, log)
                    if run is None:
                        print("  %s %s: no tree to start from (its import failed)" % (program, step), flush=True)
                        continue
                    run.update(program=program, step=step, persons=persons, pair=pair)
                    self.runs.append(run)
                    print("  %-7s %-7s pair %d: %s %.2f s wall, %.2f s CPU, %.0f MiB peak, load %s%s" % (
                        program, step, pair, "ok" if run["ok"] else "FAILED (see %s)" % log, run["wall"], run["cpu"],
                        run["peak"], run["load"],
                        "; step %.2f s, %.0f MiB" % (run["own"], run["own_peak"]) if run.get("own") else ""),
                          flush=True)
                    self.write()

    def write(self):
        with open(os.path.join(self.folder, "runs.tsv"), "w") as f:
            f.write("step\tpersons\tpair\tprogram\tok\twall s\tcpu s\tpeak MiB\tstep s\tstep peak MiB\tfiles\tload\n")
            for r in self.runs:
                f.write("%s\t%d\t%d\t%s\t%s\t%.2f\t%.2f\t%.0f\t%s\t%s\t%s\t%s\n" % (
                    r["step"], r["persons"], r["pair"], r["program"], r["ok"], r["wall"], r["cpu"], r["peak"],
                    "%.2f" % r["own"] if r.get("own") else "", "%.0f" % r["own_peak"] if r.get("own_peak") else "",
                    "%d" % r["files"] if r.get("files") else "", r["load"]))

    def table(self):
        lines = ["| step | persons | pair | Genorra step s / MiB | Genorra process s (CPU s) / MiB | "
                 "Gramps s (CPU s) / MiB | ratio wall (step, process) | ratio CPU | peak Genorra / Gramps | load |",
                 "|---|---|---|---|---|---|---|---|---|---|"]
        runs = {(r["step"], r["persons"], r["pair"], r["program"]): r for r in self.runs}
        for (step, persons, pair, program), g in sorted(runs.items(), key=lambda kv: (kv[0][1], STEPS.index(kv[0][0]), kv[0][2])):
            if program != "genorra":
                continue
            p = runs.get((step, persons, pair, "gramps"))
            if not p or not g["ok"] or not p["ok"]:
                lines.append("| %s | %d | %d | failed or missing | | | | | | |" % (step, persons, pair))
                continue
            lines.append("| %s | %d | %d | %.2f / %.0f | %.2f (%.2f) / %.0f | %.2f (%.2f) / %.0f | %.1f×, %.1f× | %.1f× | %.2f | %s ; %s |" % (
                step, persons, pair, g["own"] or 0, g["own_peak"] or 0, g["wall"], g["cpu"], g["peak"],
                p["wall"], p["cpu"], p["peak"], p["wall"] / max(g["own"] or g["wall"], 1e-3),
                p["wall"] / max(g["wall"], 1e-3), p["cpu"] / max(g["cpu"], 1e-3), g["peak"] / max(p["peak"], 1e-3),
                g["load"], p["load"]))
        text = "\n".join(lines) + "\n"
        with open(os.path.join(self.folder, "table.md"), "w") as f:
            f.write(text)
        return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("sizes", nargs="*", type=int, default=[10000, 100000])
    parser.add_argument("--build", default="build", help="the build folder with the benchmarks (default: build)")
    parser.add_argument("--folder", help="where files, trees and logs go (default: a new temporary folder)")
    parser.add_argument("--steps", default=",".join(STEPS))
    parser.add_argument("--reuse", action="store_true",
                        help="start from the file, package and Gramps tree an earlier run left in --folder")
    parser.add_argument("--pairs", type=int, help="pairs a step (default: 3 up to 10,000 persons, else 2)")
    args = parser.parse_args()
    if shutil.which("gramps") is None:
        print("Gramps is not installed (apt-get install gramps): the side-by-side comparison is skipped.")
        return 0
    if not os.path.exists("/usr/bin/time"):
        print("/usr/bin/time is missing (apt-get install time): the side-by-side comparison is skipped.")
        return 0
    steps = [s for s in args.steps.split(",") if s]
    if any(s not in STEPS for s in steps):
        parser.error("steps are " + ", ".join(STEPS))
    comparison = Comparison(args.build, None, args.reuse)
    for tool in (("gedcom_import", "bench_gedcom_import"), ("gedcom_export", "bench_gedcom_export"),
                 ("website", "bench_website")):
        if not os.access(comparison.tool(*tool), os.X_OK):
            sys.exit("%s is not built: cmake --build %s --target benchmarks" % (comparison.tool(*tool), args.build))
    comparison.folder = os.path.abspath(args.folder or tempfile.mkdtemp(prefix="peer-compare-"))
    os.makedirs(comparison.folder, exist_ok=True)
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "gramps"], capture_output=True, text=True).stdout
    print("Gramps %s, Genorra benchmarks from %s, results in %s" % (version or "(version unknown)", comparison.build,
                                                                    comparison.folder), flush=True)
    started = time.time()
    for persons in args.sizes:
        comparison.measure(persons, steps, args.pairs or (3 if persons <= 10000 else 2))
    print(comparison.table())
    print("%.0f s in all" % (time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())

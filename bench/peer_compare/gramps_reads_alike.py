#!/usr/bin/env python3
"""Does Gramps read our GEDCOM export of a file as it reads the file itself?

    bench/peer_compare/gramps_reads_alike.py [--build build] [--folder DIR] [--jobs 3] [files...]

Without files: every file of the shared test data's gedcom folder, and royal.ged of Debian's
libgedcom-perl when it is installed. Each file is imported and exported by Genorra (through the round
trip test, which keeps its exports when GENORRA_GEDCOM_EXPORT_DIR names a folder); then Gramps' command
line reads the original and the export, and each tree is written as Gramps XML. The persons are
compared field by field: given names, surname, sex, birth date and death date as Gramps holds them.
Since our export numbers the records anew, persons are compared as a multiset: a person of the
original counts as alike when the export holds a person with the same five fields.

Prints one line a file (persons, alike, and the persons whose field differs, per field) and writes
table.md into the folder. Not part of `make test`: it needs Gramps, which the project does not install.
"""
import argparse
import collections
import concurrent.futures
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FIELDS = ("given", "surname", "sex", "birth", "death")
ROYAL = "/usr/share/doc/libgedcom-perl/examples/royal.ged"


def strip_namespace(tree):
    for element in tree.iter():
        if "}" in element.tag:
            element.tag = element.tag.split("}", 1)[1]
    return tree


def date_text(event):
    for kind in ("dateval", "daterange", "datespan", "datestr"):
        date = event.find(kind)
        if date is not None:
            values = dict(date.attrib)
            # A date that is only text: GEDCOM 5.5.1 writes it as a phrase in parentheses, and Gramps
            # keeps them in its text. The words are the date.
            if kind == "datestr" and values.get("val", "").startswith("(") and values["val"].endswith(")"):
                values["val"] = values["val"][1:-1]
            return kind + ":" + ",".join("%s=%s" % item for item in sorted(values.items()))
    return ""


def gramps_persons(gedcom, work):
    """The persons Gramps reads from a GEDCOM file, as tuples of FIELDS."""
    home = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, HOME=home, GRAMPSHOME=home, LANG="C.UTF-8", LANGUAGE="en")
    out = os.path.join(home, "tree.gramps")
    result = subprocess.run(["gramps", "-C", "t", "-i", gedcom, "-e", out], env=env, capture_output=True,
                            text=True, stdin=subprocess.DEVNULL)
    if not os.path.exists(out):
        shutil.rmtree(home, ignore_errors=True)
        return None   # Gramps could not read the file (its own error is in result.stderr)
    with gzip.open(out) as f:
        root = strip_namespace(ET.parse(f)).getroot()
    events = {}
    for event in root.iter("event"):
        events[event.get("handle")] = ((event.findtext("type") or ""), date_text(event))
    persons = []
    for person in root.iter("person"):
        name = person.find("name")
        given = (name.findtext("first") or "").strip() if name is not None else ""
        surname = " ".join((s.text or "").strip() for s in name.findall("surname")) if name is not None else ""
        sex = person.findtext("gender") or ""
        dates = {"Birth": "", "Death": ""}
        for ref in person.findall("eventref"):
            if ref.get("role", "Primary") != "Primary":
                continue
            kind, date = events.get(ref.get("hlink"), ("", ""))
            if kind in dates and not dates[kind]:
                dates[kind] = date
        persons.append((given, surname, sex, dates["Birth"], dates["Death"]))
    shutil.rmtree(home, ignore_errors=True)
    return persons


def compare(original, exported):
    whole = collections.Counter(original) & collections.Counter(exported)
    alike = sum(whole.values())
    differing = {}
    for i, field in enumerate(FIELDS):
        same = collections.Counter(p[i] for p in original) & collections.Counter(p[i] for p in exported)
        differing[field] = len(original) - sum(same.values())
    return alike, differing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--folder", default=None)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if shutil.which("gramps") is None:
        print("Gramps is not installed (apt-get install gramps): nothing to compare.")
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(os.path.dirname(here))
    files = args.files
    if not files:
        files = sorted(glob.glob(os.path.join(source, "..", "shared", "testdata", "gedcom", "*.ged")))
        if os.path.exists(ROYAL):
            files.append(ROYAL)
        else:
            print("royal.ged is not installed (apt-get install libgedcom-perl): left out.")
    folder = os.path.abspath(args.folder or tempfile.mkdtemp(prefix="gramps-alike-"))
    os.makedirs(folder, exist_ok=True)
    exports = os.path.join(folder, "exports")
    corpus = os.path.join(folder, "corpus")
    for path in (exports, corpus):
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    # The round trip test reads the shared test data (and royal.ged) itself; the corpus folder gets the
    # other files named here.
    shared = os.path.realpath(os.path.join(source, "..", "shared", "testdata", "gedcom"))
    for path in files:
        target = os.path.join(corpus, os.path.basename(path))
        inside = os.path.dirname(os.path.realpath(path)) == shared or os.path.realpath(path) == os.path.realpath(ROYAL)
        if not inside and not os.path.exists(target):
            os.symlink(os.path.abspath(path), target)
    test = os.path.join(source, args.build, "core", "gedcom", "core_gedcom_export_tests")
    env = dict(os.environ, GENORRA_GEDCOM_EXPORT_DIR=exports, GENORRA_GEDCOM_CORPUS=corpus)
    subprocess.run([test, "--gtest_filter=RoundTrip.CorpusFilesImportAlikeAfterExport"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = []
    worst = 100.0
    # Gramps reads three files at a time: each read is a process of its own.
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        reads = {}
        for path in files:
            exported = os.path.join(exports, os.path.basename(path))
            if os.path.exists(exported):
                reads[path] = (pool.submit(gramps_persons, path, folder), pool.submit(gramps_persons, exported, folder))
        for path in files:
            name = os.path.basename(path)
            if path not in reads:
                rows.append((name, "-", "-", "no export", ""))
                continue
            original, again = reads[path][0].result(), reads[path][1].result()
            if original is None or again is None:
                what = "Gramps cannot read the original" if original is None else "Gramps cannot read the export"
                if again is None:
                    worst = 0.0
                rows.append((name, "-", "-", "-", what))
                print("%s: %s" % (name, what))
                continue
            alike, differing = compare(original, again)
            share = 100.0 * alike / len(original) if original else 100.0
            worst = min(worst, share)
            detail = ", ".join("%s %d" % (f, n) for f, n in differing.items() if n)
            detail = "differing: " + detail if detail else ""
            if not original and again:
                detail = "Gramps reads no person of the original, %d of the export" % len(again)
            rows.append((name, str(len(original)), str(alike), "%.1f %%" % share, detail))
            print("%s: %d persons, %d alike (%.1f %%)%s" % (name, len(original), alike, share,
                                                           "; " + detail if detail else ""))
            sys.stdout.flush()
    with open(os.path.join(folder, "table.md"), "w") as f:
        f.write("| file | persons | alike | share | persons differing per field |\n|---|---|---|---|---|\n")
        for row in rows:
            f.write("| " + " | ".join(row) + " |\n")
    print("lowest share: %.1f %%; table in %s" % (worst, os.path.join(folder, "table.md")))
    return 0 if worst >= 98.0 else 1


if __name__ == "__main__":
    sys.exit(main())

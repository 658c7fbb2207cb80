"""The desktop-data extraction on stores the browser engine wrote.

For each size, Chromium writes a store (src/postman/testdata/make_store.mjs:
IndexedDB from a page at the desktop application's origin, with two rounds
of updates, a round of deletions, compressed values, values in blob files,
compactions and table files a compaction left behind), and the extraction
(`tavelin-cmd extract_postman_app_data`, a fresh process each round) is
checked against the page's list of what the store holds now: per kind, the
records found, missed, stale (deleted or superseded versions, or names the
store never held) and listed twice. Beside it, in the same rounds, `cat` of
the store's files: what any reading of them costs at least.

    python3 bench/engine_store.py [BUILD_DIR] [RECORDS...]

RECORDS default to 5000 and 46000 (300 with TAVELIN_BENCH_SMOKE=1); ROUNDS
(default 5, smoke 1) sets the rounds. OTHER_CMD names another build's
tavelin-cmd, counted and timed in the same rounds. Prints figures; asserts
nothing, but exits non-zero when a step itself fails.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAKER = os.path.join(ROOT, "src", "postman", "testdata", "make_store.mjs")
SMOKE = os.environ.get("TAVELIN_BENCH_SMOKE") == "1"


def extract(cmd, home, data):
    env = dict(os.environ, HOME=home)
    t0 = time.perf_counter()
    r = subprocess.run([cmd, "--data-dir", data, "extract_postman_app_data"], env=env, capture_output=True, text=True)
    ms = (time.perf_counter() - t0) * 1000
    if r.returncode != 0:
        raise SystemExit(f"{cmd}: extraction failed: {r.stderr.strip()[:300]}")
    answer = json.loads(r.stdout)
    return ms, json.loads(answer) if isinstance(answer, str) else answer


def counts(answer, manifest):
    names = {
        "collection": [c["info"]["name"] for c in answer["collections"]],
        "environment": [e["name"] for e in answer["environments"]],
        "request": [q["name"] for q in answer["requests"]],
        "folder": [f["name"] for f in answer["folders"]],
    }
    out = {}
    for kind, current in manifest["current"].items():
        got, want = names[kind], set(current)
        out[kind] = {
            "current": len(want),
            "found": len(want & set(got)),
            "missed": len(want - set(got)),
            "stale": sum(1 for n in got if n not in want),
            "twice": len(got) - len(set(got)),
        }
    return out


def cat_ms(store):
    files = [os.path.join(d, f) for d, _, fs in os.walk(store) for f in fs]
    t0 = time.perf_counter()
    subprocess.run(["cat", *files], stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t0) * 1000


def main():
    args = sys.argv[1:]
    build = args.pop(0) if args and not args[0].isdigit() else os.path.join(ROOT, "build")
    sizes = [int(a) for a in args] or ([300] if SMOKE else [5000, 46000])
    rounds = int(os.environ.get("ROUNDS", "1" if SMOKE else "5"))
    cmds = {"this build": os.path.join(build, "tavelin-cmd")}
    if os.environ.get("OTHER_CMD"):
        cmds["other build"] = os.environ["OTHER_CMD"]
    print(f"load at start: {os.getloadavg()[0]:.2f}")
    work = tempfile.mkdtemp(prefix="tavelin-engine-store-")
    try:
        for records in sizes:
            out = os.path.join(work, str(records))
            t0 = time.perf_counter()
            made = subprocess.run(["node", MAKER, out, "--records", str(records), "--keep-obsolete"], capture_output=True, text=True)
            if made.returncode != 0:
                raise SystemExit(f"make_store failed: {made.stderr.strip()[-500:]}")
            print(f"--- {records} records written by the engine in {time.perf_counter() - t0:.0f} s: {made.stdout.strip()}")
            manifest = json.load(open(os.path.join(out, "manifest.json")))
            home = os.path.join(out, "home")
            store = os.path.join(home, ".config", "Postman", "Partitions")
            data = os.path.join(work, "data")
            os.makedirs(data, exist_ok=True)
            times = {name: [] for name in cmds}
            cats = []
            found = {}
            for _ in range(rounds):
                cats.append(cat_ms(store))
                for name, cmd in cmds.items():
                    ms, answer = extract(cmd, home, data)
                    times[name].append(ms)
                    found[name] = counts(answer, manifest)
            print(f"{'':14}{'kind':>12}{'current':>9}{'found':>8}{'missed':>8}{'stale':>8}{'twice':>8}")
            for name in cmds:
                for kind, c in found[name].items():
                    print(f"{name:14}{kind:>12}{c['current']:>9}{c['found']:>8}{c['missed']:>8}{c['stale']:>8}{c['twice']:>8}")
            size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(store) for f in fs)
            base = statistics.median(cats)
            print(f"{rounds} rounds, median ms (every round in brackets), store {size / 1e6:.1f} MB")
            print(f"  cat of the store's files  {base:8.0f}  {[round(c) for c in cats]}")
            for name, ts in times.items():
                med = statistics.median(ts)
                print(f"  extraction, {name:12} {med:8.0f}  {[round(t) for t in ts]}  {med / max(base, 1):.1f}x cat")
            shutil.rmtree(out, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"load at end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()

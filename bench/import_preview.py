"""The import dialog's preview in the real window, this build and another
taken in turns, beside a bare WebKitGTK window's JSON.parse of the same file
measured in each round.

For GitHub's REST API description (JSON, then its YAML edition) on the
OpenAPI tab: the time from the file given to the dialog (its change event)
to the frame that shows the preview, and the longest frame gap meanwhile.
Each build runs in a new program with an empty data folder and is given a
fresh copy of each file; the builds' order alternates between rounds so
that neither is always first under the same load. Prints each round and the
medians; asserts nothing.

Run through `bench/import.sh preview BASE_BINARY`.
"""

import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from webdriver import Driver, program_env  # noqa: E402
from window_bench import fmt, start  # noqa: E402
from import_bench import OUT, preview_file, run_bare, serve_file  # noqa: E402
from smoke import env_int  # noqa: E402

ROUNDS = env_int("ROUNDS", 3, 1)


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def preview(s, path):
    took, gap = preview_file(s, path)
    s.press("\ue00c")
    s.wait_for("return !document.querySelector('[data-testid=import-dialog]')")
    return took, gap


def run_build(binary, work, tag):
    home = os.path.join(work, f"home-{tag}")
    os.makedirs(home)
    got = {}
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        for label, name in (("JSON", "github.json"), ("YAML", "github.yaml")):
            copy = os.path.join(work, f"{tag}-{name}")
            shutil.copyfile(os.path.join(OUT, name), copy)
            got[label] = preview(s, copy)
        s.close()
    return got


def main():
    this, other = sys.argv[1:3]
    bare = sys.argv[3]
    builds = (("this", this), ("base", other))
    work = tempfile.mkdtemp(prefix="tavelin-import-preview-")
    server, url = serve_file(os.path.join(OUT, "github.json"))
    figures = {name: {"JSON": [], "YAML": []} for name, _ in builds}
    bares = []
    try:
        for r in range(ROUNDS):
            order = builds if r % 2 == 0 else builds[::-1]
            before = loadavg()
            bare_parse = run_bare(bare, work, url)
            bares.append(bare_parse)
            line = [f"round {r + 1} (load {before}"]
            for name, binary in order:
                got = run_build(binary, work, f"{r}-{name}")
                for label in ("JSON", "YAML"):
                    figures[name][label].append(got[label][0])
                line.append(f"{name}: JSON {fmt(got['JSON'][0])} (gap {fmt(got['JSON'][1])}), YAML {fmt(got['YAML'][0])} (gap {fmt(got['YAML'][1])})")
            line[0] += f" -> {loadavg()}); bare JSON.parse {fmt(bare_parse)}, goal {fmt(1.2 * bare_parse + 150)}"
            print("; ".join(line), flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    b = statistics.median(bares)
    print(f"medians over {ROUNDS} rounds: bare JSON.parse {fmt(b)}, JSON goal {fmt(1.2 * b + 150)}")
    for name, _ in builds:
        j, y = statistics.median(figures[name]["JSON"]), statistics.median(figures[name]["YAML"])
        print(f"  {name}: JSON preview {fmt(j)} ({j / b:.2f}x bare JSON.parse), YAML preview {fmt(y)}")


if __name__ == "__main__":
    main()

"""The import dialog's preview in the real window, this build and another
taken in turns, each figure beside its baseline measured in the same round.

Four documents on the OpenAPI tab: GitHub's REST API description (JSON,
then its YAML edition), GitHub's largest description with every reference
written out (78 MB of JSON), and a YAML description shaped like a large
hand-written LLM provider's API (block texts, code samples, anchors and
aliases; written by bench/import/prepare.mjs). For each: the time from the
file given to the dialog (its change event) to the frame that shows the
preview, the longest frame gap meanwhile, and the longest frame gap from the
click on "Import" to the frame whose tree counts every request.

Baselines, in every round: a bare WebKitGTK window's JSON.parse of each JSON
file (goal: 1.2x that plus 150 ms) and js-yaml's load of each YAML file under
Node (goal: 2x); the gaps' goal is 50 ms. Each build runs in a new program
with an empty data folder for each document (the first import of a
program, before the engine has compiled its code) and is given a fresh
copy of the file; the
builds' order alternates between rounds so that neither is always first
under the same load. Prints each round and the medians; asserts nothing.

Run through `bench/import.sh preview BASE_BINARY`.
"""

import json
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
from import_bench import OUT, operations_per_tag, run_bare, serve_file  # noqa: E402
from import_goals import import_through_dialog, node_yaml_load  # noqa: E402
from smoke import env_int  # noqa: E402

ROUNDS = env_int("ROUNDS", 3, 1)
# (label, file in bench/import/out, how its baseline reads it)
DOCUMENTS = (
    ("GitHub JSON", "github.json", "json"),
    ("GitHub YAML", "github.yaml", "yaml"),
    ("GitHub large JSON", "github-large.json", "json"),
    ("LLM API YAML", "llm-api.yaml", "yaml"),
)


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def goal(kind, base):
    return 1.2 * base + 150 if kind == "json" else 2 * base


def run_build(binary, work, tag, wants):
    """Each document as the first import of a new program: what a user meets
    on the first file, before the engine has compiled the import's code."""
    got = {}
    for label, name, _ in DOCUMENTS:
        home = os.path.join(work, f"home-{tag}")
        os.makedirs(home)
        with Driver(env=program_env(home)) as driver:
            s, _ = start(driver, binary)
            copy = os.path.join(work, f"{tag}-{name}")
            shutil.copyfile(os.path.join(OUT, name), copy)
            got[label] = import_through_dialog(s, copy, "OpenAPI", wants[label])
            os.remove(copy)
            s.close()
        shutil.rmtree(home, ignore_errors=True)
    return got


def baselines(bare, work):
    """Each document's baseline: JSON.parse in a bare window, or js-yaml under Node."""
    out = {}
    for label, name, kind in DOCUMENTS:
        path = os.path.join(OUT, name)
        if kind == "json":
            server, url = serve_file(path)
            try:
                out[label] = run_bare(bare, work, url)
            finally:
                server.shutdown()
        else:
            out[label] = node_yaml_load(path)
    return out


def main():
    this, other = sys.argv[1:3]
    bare = sys.argv[3]
    builds = (("this", this), ("base", other))
    wants = {}
    for label, name, kind in DOCUMENTS:
        if kind == "json":
            wants[label] = operations_per_tag(json.load(open(os.path.join(OUT, name))))
    # A YAML edition imports as the JSON it was written from.
    wants["GitHub YAML"] = wants["GitHub JSON"]
    wants["LLM API YAML"] = operations_per_tag(json.loads(open(os.path.join(OUT, "llm-api.json")).read()))
    work = tempfile.mkdtemp(prefix="tavelin-import-preview-")
    figures = {name: {label: [] for label, _, _ in DOCUMENTS} for name, _ in builds}
    bases = {label: [] for label, _, _ in DOCUMENTS}
    try:
        for r in range(ROUNDS):
            order = builds if r % 2 == 0 else builds[::-1]
            before = loadavg()
            base = baselines(bare, work)
            for label in base:
                bases[label].append(base[label])
            print(f"round {r + 1} (load {before}): baselines " + ", ".join(
                f"{label} {fmt(base[label])} (goal {fmt(goal(kind, base[label]))})" for label, _, kind in DOCUMENTS), flush=True)
            for name, binary in order:
                got = run_build(binary, work, f"{r}-{name}", wants)
                for label, _, _ in DOCUMENTS:
                    figures[name][label].append(got[label])
                print(f"  {name}: " + "; ".join(
                    f"{label} {fmt(got[label]['preview'])} (gap {fmt(got[label]['preview gap'])}, click -> tree gap {fmt(got[label]['tree gap'])})"
                    for label, _, _ in DOCUMENTS), flush=True)
            print(f"  load after the round {loadavg()}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"medians over {ROUNDS} rounds:")
    for label, _, kind in DOCUMENTS:
        b = statistics.median(bases[label])
        baseline = "bare window JSON.parse" if kind == "json" else "js-yaml under Node"
        print(f"  {label}: {baseline} {fmt(b)}, goal < {fmt(goal(kind, b))}; click -> tree gap goal < 50 ms")
        for name, _ in builds:
            f = figures[name][label]
            med = lambda k: fmt(statistics.median(x[k] for x in f))  # noqa: E731
            print(f"    {name}: preview {med('preview')}; longest frame gap, median over the rounds: "
                  f"file -> preview {med('preview gap')}, click -> tree {med('tree gap')}")


if __name__ == "__main__":
    main()

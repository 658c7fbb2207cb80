"""Start, memory and bridge figures of Tavelin's shell with a stub page, beside a bare WebKitGTK window.

The measured binary (bench_shell_app) is the real shell, start-up and router
serving a small benchmark page in place of the interface, so its figures are
the shell's and the bridge's, labelled "shell+stub", not the program's: the
real program's start and memory, interface included, are measured by
bench/window_bench.py (bench/window.sh).

Run through bench/shell.sh (under a session bus and Xvfb). Prints figures;
asserts nothing.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke import env_int, pick  # noqa: E402

RUNS = env_int("BENCH_RUNS", 5, 1)
SAMPLE_AFTER_S = pick(5.0, 1.0)


def children(pid):
    """pid and every process below it."""
    tree, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == parent:
                tree.append(int(entry))
                frontier.append(int(entry))
    return tree


def memory_kib(pid):
    """(PSS, RSS) in KiB of the process tree under pid."""
    pss = rss = 0
    for p in children(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def run_once(argv, env, mark, keep_running=False):
    """Starts argv; answers (ms to the mark line, (pss, rss) at 5 s, the rest of its output)."""
    t0 = time.time_ns()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=None if os.environ.get("BENCH_VERBOSE") else subprocess.DEVNULL, text=True)
    start_ms = None
    line = proc.stdout.readline()
    if line.startswith(mark + "="):
        start_ms = (int(line.split("=", 1)[1]) - t0) / 1e6
    delay = SAMPLE_AFTER_S - (time.time_ns() - t0) / 1e9
    if delay > 0:
        time.sleep(delay)
    mem = memory_kib(proc.pid)
    figures = {}
    if keep_running:
        out, _ = proc.communicate(timeout=180)
        for l in out.splitlines():
            if "=" in l:
                k, v = l.split("=", 1)
                figures[k] = v
    else:
        proc.terminate()
        proc.wait(timeout=30)
    return start_ms, mem, figures


def main():
    bench_dir = sys.argv[1]
    app = os.path.join(bench_dir, "bench_shell_app")
    bare = os.path.join(bench_dir, "bench_shell_bare")
    starts = {"shell": [], "bare": []}
    mems = {"shell": [], "bare": []}
    bridge = {}
    # One start of each first, uncounted: the session's first program pays
    # for starting the desktop services that every later one finds running.
    home = tempfile.mkdtemp(prefix="tavelin-bench-")
    try:
        env = dict(os.environ, HOME=home)
        run_once([bare], env, "first_message_ns")
        run_once([app, "600000"], env, "first_answer_ns")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    for i in range(RUNS):
        home = tempfile.mkdtemp(prefix="tavelin-bench-")
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DATA_HOME", None)
        try:
            s, m, _ = run_once([bare], env, "first_message_ns")
            starts["bare"].append(s)
            mems["bare"].append(m)
            # The last run also measures the bridge once the window has idled.
            last = i == RUNS - 1
            s, m, f = run_once([app, "6000" if last else "600000"], env, "first_answer_ns", keep_running=last)
            starts["shell"].append(s)
            mems["shell"].append(m)
            if last:
                bridge = f
        finally:
            shutil.rmtree(home, ignore_errors=True)

    if None in starts["shell"] + starts["bare"]:
        sys.exit("a start ended before its first answer or message")

    def med(xs):
        xs = [x for x in xs if x is not None]
        return statistics.median(xs) if xs else float("nan")

    st, sb = med(starts["shell"]), med(starts["bare"])
    pt, pb = med([m[0] for m in mems["shell"]]) / 1024, med([m[0] for m in mems["bare"]]) / 1024
    rt, rb = med([m[1] for m in mems["shell"]]) / 1024, med([m[1] for m in mems["bare"]]) / 1024
    print(f"runs: {RUNS} of each, alternating, after one uncounted start of each; load average {os.getloadavg()[0]:.1f} at the end")
    print("shell+stub: Tavelin's shell, start-up and router with a stub page, not the interface (the program: bench/window.sh)")
    print(f"start, exec to first answer/message (median): shell+stub {st:.0f} ms, bare {sb:.0f} ms, ratio {st / sb:.2f} (target <= 1.15)")
    print(f"  shell+stub runs: {', '.join(f'{x:.0f}' for x in starts['shell'] if x)} ms")
    print(f"  bare runs:       {', '.join(f'{x:.0f}' for x in starts['bare'] if x)} ms")
    print(f"memory 5 s after start, program + web processes (median): PSS shell+stub {pt:.0f} MiB, bare {pb:.0f} MiB, ratio {pt / pb:.2f} (target <= 1.25)")
    print(f"  RSS shell+stub {rt:.0f} MiB, bare {rb:.0f} MiB")

    def fig(key, unit="ms"):
        v = bridge.get(key)
        return f"{float(v):.3f} {unit}" if v not in (None, "null") else "n/a"

    if "error" in bridge:
        print(f"bridge benchmark failed: {bridge['error']}")
    print(f"bridge round trip, small command (median of 40 batches of 50 sequential calls): {fig('echo_median_ms')} (worst batch {fig('echo_p99_ms')}); built-in plugin:app|name {fig('builtin_median_ms')}")
    print(f"for scale: a plain 50 MB fetch from the private scheme {fig('scheme_fetch_50mb_ms')}, JSON.parse of it {fig('json_parse_50mb_ms')}")
    print(f"50 MB answer as a JS string: {fig('answer_text_50mb_ms')}, longest main-loop stall {fig('answer_text_stall_ms')} (ok={bridge.get('answer_text_ok')})")
    print(f"50 MB answer as 400,000 records: {fig('answer_records_50mb_ms')}, longest main-loop stall {fig('answer_records_stall_ms')} (ok={bridge.get('answer_records_ok')})")
    print(f"50 MB argument page -> back-end: {fig('arg_text_50mb_ms')}, longest main-loop stall {fig('arg_text_stall_ms')} (ok={bridge.get('arg_text_ok')})")


if __name__ == "__main__":
    main()

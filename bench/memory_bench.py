"""Memory alone: PSS after start and over many sends, beside the bare window.

The memory rows of frame_bench.py without the other interactions, so that a
change to what the program or its web process keeps can be measured in a
few minutes: the PSS 5 s after start with an empty data folder beside the
bare window's (5 s after its page is ready, with no typing first), each
process's share, then BENCH_SENDS tiny sends in one tab with the PSS of the
program and of its web process after every SEND_CHUNK sends, and the web
process's PSS split into anonymous, file and shared memory. Prints figures;
asserts nothing.

Run through bench/window.sh memory [TAVELIN...] (a session bus, Xvfb, both
builds). Every further program given (another build's tavelin, for an A/B)
is started in the same run right after this build's, 5 s after its frame is
shown with an empty data folder, and printed beside it. BENCH_SENDS=0 leaves
out the sends.
"""

import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from shell_bench import children  # noqa: E402
from window_bench import Driver, find_program_pid, open_request, program_env, serve, start  # noqa: E402
import frame_bench  # noqa: E402
from smoke import pick  # noqa: E402
from frame_bench import SEND_CHUNK, SEND_LOOP, kib, per_send_kib, tree_kib, web_process  # noqa: E402

SENDS = frame_bench.SENDS


def split_kib(pid):
    """The process's PSS split as (anonymous, file, shared memory) KiB."""
    return kib(pid, "Pss_Anon"), kib(pid, "Pss_File"), kib(pid, "Pss_Shmem")


def processes(pid):
    """[(name, PSS, anonymous, file KiB)] of every process in the tree under pid."""
    out = []
    for p in children(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        out.append((name, kib(p), kib(p, "Pss_Anon"), kib(p, "Pss_File")))
    return out


def pss_after_ready(binary, home, ready):
    """(MiB of `binary`'s process tree 5 s after `ready(driver)` returns its
    session, its processes)."""
    with Driver(env=program_env(home)) as d:
        s = ready(d)
        time.sleep(pick(5, 1))
        pid = find_program_pid(binary, d)
        pss = tree_kib(pid) / 1024 if pid else float("nan")
        procs = processes(pid) if pid else []
        s.close()
    return pss, procs


def start_pss(binary, work, home="pss"):
    """The program, 5 s after its frame is shown with an empty data folder."""
    return pss_after_ready(binary, os.path.join(work, home), lambda d: start(d, binary)[0])


def bare_pss(bare, work):
    """The bare window, 5 s after its page is ready."""
    def ready(d):
        s = d.session(bare)
        s.wait_for("return document.readyState === 'complete' && !!document.getElementById('url')")
        return s
    return pss_after_ready(bare, os.path.join(work, "bare"), ready)


def send_levels(binary, work, base):
    """[(sends, program KiB, web KiB, (web anon, file, shmem) KiB)] over SENDS sends in one tab."""
    home = os.path.join(work, "sends")
    frame_bench.seed_requests(home, [f"{base}/tiny"] * 10, 2000)
    levels = []
    with Driver(env=program_env(home)) as d:
        s, _ = start(d, binary)
        open_request(s, "Request 0")
        pid = find_program_pid(binary, d)
        web = web_process(pid) if pid else None
        if not (pid and web):
            s.close()
            return levels
        levels.append((0, kib(pid), kib(web), split_kib(web)))
        done = 0
        while done < SENDS:
            done += int(s.execute_async(SEND_LOOP, min(SEND_CHUNK, SENDS - done)))
            time.sleep(1)
            levels.append((done, kib(pid), kib(web), split_kib(web)))
        s.close()
    return levels


def others_table(prog, others):
    """This build's start beside each other build's, anonymous memory first:
    the file-backed share of a process's PSS falls as other programs on the
    machine map the same libraries, its anonymous memory does not."""
    def anon(procs):
        return sum(a for _, _, a, _ in procs) / 1024
    rows = [("this build", prog)] + others
    for label, (pss, procs) in rows:
        each = ", ".join(f"{n} {a / 1024:.0f}" for n, _, a, _ in procs)
        print(f"  start PSS {pss:.0f} MiB, anonymous {anon(procs):.1f} MiB ({each}): {label}")
    sys.stdout.flush()


def table(prog, bare, levels):
    (prog_pss, prog_procs), (bare_pss, bare_procs) = prog, bare
    p1, p2 = per_send_kib(levels, 1)
    w1, w2 = per_send_kib(levels, 2)
    a1, a2 = per_send_kib([(n, a) for n, _, _, (a, _, _) in levels], 1)
    rows = [
        ("PSS 5 s after start, empty data folder", f"{prog_pss:.0f} MiB", f"bare {bare_pss:.0f} MiB",
         f"{prog_pss / bare_pss:.2f}x bare (goal <= 1.15x)"),
        (f"Kept per send over {SENDS} sends, program: 1st / 2nd half", f"{p1:.1f} / {p2:.1f} KiB", "", "levels off"),
        (f"Kept per send over {SENDS} sends, web process: 1st / 2nd half", f"{w1:.1f} / {w2:.1f} KiB", "", "levels off"),
        ("  the web process's anonymous memory alone", f"{a1:.1f} / {a2:.1f} KiB", "", ""),
    ]
    width = max(len(r[0]) for r in rows)
    for name, ours, base, goal in rows:
        print(f"{name:<{width}}  {ours:>18}  {base:<12}  {goal}")
    for label, procs in (("program", prog_procs), ("bare", bare_procs)):
        each = ", ".join(f"{n} {p / 1024:.0f} ({a / 1024:.0f} + {f / 1024:.0f})" for n, p, a, f in procs)
        print(f"  at start, {label}: PSS MiB (anon + file) {each}")
    print("  sends: program / web MiB (web anon + file + shmem)")
    for n, p, w, (a, f, sh) in levels:
        print(f"  {n:>5}: {p / 1024:6.1f} / {w / 1024:6.1f} ({a / 1024:.1f} + {f / 1024:.1f} + {sh / 1024:.1f})")
    sys.stdout.flush()


def main():
    binary, frame_bench.TOOL, bare = sys.argv[1:4]
    extra = sys.argv[4:]
    runs = int(os.environ.get("BENCH_WINDOW_RUNS", "1"))
    servers = serve({"/tiny": b'{"ok":true}'})
    try:
        for run in range(runs):
            work = tempfile.mkdtemp(prefix="tavelin-memory-bench-")
            try:
                base = bare_pss(bare, work)
                prog = start_pss(binary, work)
                others = [(b, start_pss(b, work, f"pss{i}")) for i, b in enumerate(extra)]
                levels = send_levels(binary, work, servers[1]) if SENDS > 0 else []
            finally:
                shutil.rmtree(work, ignore_errors=True)
            print(f"--- run {run + 1} of {runs} (load average {' / '.join(f'{x:.1f}' for x in os.getloadavg())})")
            table(prog, base, levels)
            if others:
                others_table(prog, others)
    finally:
        servers[0].shutdown()


if __name__ == "__main__":
    main()

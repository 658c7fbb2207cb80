"""Three devices of one user, random edits of every synced kind, random
server faults and kill -9, then a quiet phase: afterwards every device must
hold the same rows and report "Sync complete".

    python3 tests/sync/random_sync_test.py TAVELIN_CMD [--runs N] [--rounds N] [--seed N]

Each device is the interface's own sync client (tests/sync/device.ts, run by
Node) on a data directory of its own, its commands run by tavelin-cmd; the
server is tests/sync/fault_server.py. One run: `rounds` rounds in which
every device makes a few random edits (some while its cycle runs) and syncs
while the server misbehaves (error statuses, HTML answers, answers cut
mid-way, stalls, slow, reversed and duplicated pulls, a clock minutes away)
and a device is now and then killed with SIGKILL (the whole device: page
and back end) and started again. Then the faults end; each device resolves
its open conflicts and syncs, round after round, until every device says
"Sync complete" with nothing pending and all hold the same live rows, every
column alike (at most `quiet` rounds). Prints one line per run and a summary; exits 1 unless every
run converged (77, skipped, without the interface's packages or Node).
"""
import argparse
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import converge_test  # noqa: E402  (its snapshot of a data directory)

EMAIL, PASSWORD = "dev@example.test", "pw-dev"


def build_device(out):
    """The device module, built from the interface's sources."""
    subprocess.run([os.path.join(ROOT, "ui", "node_modules", ".bin", "vite"), "build", "--config",
                    os.path.join(HERE, "vite.device.config.mjs")], cwd=os.path.join(ROOT, "ui"), check=True,
                   env=dict(os.environ, TAVELIN_DEVICE_OUT=out), stdout=subprocess.DEVNULL)
    return os.path.join(out, "device.mjs")


class FaultServer:
    def __init__(self, seed):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "fault_server.py"), "--user",
                                      "%s:%s:Dev" % (EMAIL, PASSWORD), "--seed", str(seed)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.base = "http://127.0.0.1:%d" % int(self.proc.stdout.readline())
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def post(self, path, body):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with self.opener.open(request, timeout=30) as answer:
            return json.loads(answer.read() or b"null")

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Device:
    def __init__(self, name, root, module, tavelin_cmd, server, clock_offset_ms, env=None):
        self.name = name
        self.env = env
        self.dir = os.path.join(root, name)
        os.makedirs(self.dir)
        self.module, self.tavelin_cmd, self.server = module, tavelin_cmd, server
        self.clock_offset_ms = clock_offset_ms
        self.proc = None
        self.lines = None
        self.start()

    # ---- the page, in its own process group with the back end's commands

    def start(self):
        # What the device says besides its answers: its sync log, as it goes.
        self.errors = open(os.path.join(self.dir, "device.log"), "a")
        self.proc = subprocess.Popen(
            ["node", self.module, self.tavelin_cmd, self.dir, self.server.base, EMAIL, PASSWORD,
             str(self.clock_offset_ms)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors, text=True,
            start_new_session=True, env=self.env)
        ready = self.read(180)
        if not ready.get("ready"):
            raise RuntimeError("%s did not start: %s" % (self.name, ready))

    def read(self, timeout):
        box = []
        reader = threading.Thread(target=lambda: box.append(self.proc.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        if not box or not box[0]:
            self.errors.flush()
            with open(os.path.join(self.dir, "device.log")) as f:
                err = f.read()
            raise RuntimeError("%s gave no answer within %d s; its log: %s" % (self.name, timeout, err[-3000:]))
        return json.loads(box[0])

    def ask(self, op, timeout=180):
        self.proc.stdin.write(json.dumps({"op": op}) + "\n")
        self.proc.stdin.flush()
        return self.read(timeout)

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.errors.close()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except OSError:
                pass

    def stop(self):
        if self.proc.poll() is None:
            self.kill()

    # ---- the store, as the user's edits reach it

    def call(self, command, args=None):
        done = subprocess.run([self.tavelin_cmd, "--data-dir", self.dir, command, "--args-file", "-"],
                              input=json.dumps(args or {}), capture_output=True, text=True, timeout=120,
                              env=self.env)
        if done.returncode != 0:
            return None
        return json.loads(done.stdout)

    def live(self, table, where=""):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "tavelin.db"), uri=True, timeout=30)
        try:
            return [row for row in db.execute(
                "SELECT * FROM %s WHERE deleted_at IS NULL %s" % (table, where))]
        except sqlite3.Error:
            return []
        finally:
            db.close()

    def ids(self, table, column="id"):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "tavelin.db"), uri=True, timeout=30)
        try:
            return [r[0] for r in db.execute("SELECT %s FROM %s WHERE deleted_at IS NULL" % (column, table))]
        except sqlite3.Error:
            return []
        finally:
            db.close()

    def pairs(self, table, a, b):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "tavelin.db"), uri=True, timeout=30)
        try:
            return list(db.execute("SELECT %s, %s FROM %s WHERE deleted_at IS NULL" % (a, b, table)))
        except sqlite3.Error:
            return []
        finally:
            db.close()

    def edit(self, rng):
        """One random edit of one of the six synced kinds."""
        workspaces = self.ids("workspaces")
        ws = rng.choice(workspaces) if workspaces else None
        word = "%s-%d" % (self.name, rng.randint(0, 10 ** 6))
        kind = rng.choice(("workspace", "collection", "request", "request", "environment", "response_schema",
                           "error_template"))
        if kind == "workspace":
            choice = rng.random()
            if choice < 0.3 or not workspaces:
                self.call("create_workspace", {"name": "W " + word})
            elif choice < 0.85:
                self.call("update_workspace", {"id": ws, "name": "W " + word})
            elif len(workspaces) > 1:
                self.call("delete_workspace", {"id": ws})
        elif kind == "collection" and ws:
            cols = [c for c, w in self.pairs("collections", "id", "workspace_id") if w == ws]
            choice = rng.random()
            if choice < 0.35 or not cols:
                self.call("create_collection", {"workspaceId": ws, "name": "C " + word,
                                                "parentId": rng.choice(cols) if cols and rng.random() < 0.3 else None})
            elif choice < 0.7:
                self.call("update_collection", {"id": rng.choice(cols), "data": {"name": "C " + word}})
            elif choice < 0.85:
                items = [{"id": c, "sortOrder": i} for i, c in enumerate(rng.sample(cols, len(cols)))]
                self.call("reorder_collections", {"items": items})
            else:
                self.call("delete_collection", {"id": rng.choice(cols)})
        elif kind == "request" and ws:
            cols = [c for c, w in self.pairs("collections", "id", "workspace_id") if w == ws]
            reqs = [r for r, w in self.pairs("requests", "id", "workspace_id") if w == ws]
            choice = rng.random()
            if choice < 0.35 or not reqs:
                self.call("create_request", {"workspaceId": ws, "collectionId": rng.choice(cols) if cols else None,
                                             "name": "R " + word, "method": rng.choice(("GET", "POST", "PUT"))})
            elif choice < 0.75:
                self.call("update_request", {"id": rng.choice(reqs), "data": {
                    "name": "R " + word, "url": "https://api.example.test/" + word,
                    "headers": '[{"key":"X-N","value":"%d","enabled":true}]' % rng.randint(0, 99)}})
            elif choice < 0.87:
                items = [{"id": r, "sortOrder": i} for i, r in enumerate(rng.sample(reqs, len(reqs)))]
                self.call("reorder_requests", {"items": items})
            else:
                self.call("delete_request", {"id": rng.choice(reqs)})
        elif kind == "environment" and ws:
            envs = [e for e, w in self.pairs("environments", "id", "workspace_id") if w == ws]
            choice = rng.random()
            if choice < 0.3 or not envs:
                self.call("create_environment", {"workspaceId": ws, "name": "E " + word})
            elif choice < 0.6:
                self.call("update_environment", {"id": rng.choice(envs), "name": "E " + word,
                                                 "variables": '[{"key":"v","value":"%s","enabled":true}]' % word})
            elif choice < 0.9:
                self.call("set_active_environment", {"workspaceId": ws, "environmentId": rng.choice(envs)})
            else:
                self.call("delete_environment", {"id": rng.choice(envs)})
        elif kind == "response_schema" and ws:
            reqs = [r for r, w in self.pairs("requests", "id", "workspace_id") if w == ws]
            schemas = self.ids("response_schemas")
            choice = rng.random()
            if (choice < 0.4 or not schemas) and reqs:
                self.call("create_response_schema", {"data": {"requestId": rng.choice(reqs), "workspaceId": ws,
                                                              "name": "S " + word, "statusCode": 200, "isError": False}})
            elif schemas and choice < 0.8:
                self.call("update_response_schema", {"id": rng.choice(schemas), "data": {"name": "S " + word}})
            elif schemas:
                self.call("delete_response_schema", {"id": rng.choice(schemas)})
        elif kind == "error_template" and ws:
            templates = self.ids("error_templates")
            choice = rng.random()
            if choice < 0.4 or not templates:
                self.call("create_error_template", {"data": {"workspaceId": ws, "name": "T " + word,
                                                             "statusCode": rng.choice((400, 404, 500))}})
            elif choice < 0.8:
                self.call("update_error_template", {"id": rng.choice(templates), "data": {"name": "T " + word}})
            else:
                self.call("delete_error_template", {"id": rng.choice(templates)})

    def snapshot(self):
        """The live rows of the six tables, with all their content. (The ids of
        deleted rows are left out: a row created and deleted on one device
        before it ever synced reaches the others as a delete of a row they
        never had, so only that device keeps it as deleted.)"""
        picture = converge_test.Device.snapshot(self)
        return {table: rows for table, rows in picture.items() if not table.endswith(" deleted")}


def differences(a, b):
    out = []
    for table in a:
        if a[table] != b.get(table):
            left = {json.dumps(r, sort_keys=True) for r in a[table]}
            right = {json.dumps(r, sort_keys=True) for r in b.get(table, [])}
            out.append("%s: %d only on one, %d only on the other; e.g. %s | %s" % (
                table, len(left - right), len(right - left), sorted(left - right)[:1], sorted(right - left)[:1]))
    return out


def one_run(run, args, module, rng):
    root = tempfile.mkdtemp(prefix="tavelin-random-sync-")
    server = FaultServer(rng.randint(0, 10 ** 9))
    devices = []
    try:
        offsets = [0, rng.choice((-1, 1)) * rng.randint(0, 20) * 60_000, rng.randint(-90, 90) * 1000]
        devices = [Device(n, root, module, args.tavelin_cmd, server, o) for n, o in zip("abc", offsets)]
        kills = 0
        server.post("/_chaos", {"rate": args.fault_rate, "seed": rng.randint(0, 10 ** 9)})
        for _ in range(args.rounds):
            if rng.random() < 0.3:
                server.post("/_behave", {"clock_skew_ms": rng.choice((-1, 1)) * rng.randint(1, 20) * 60_000})
            else:
                server.post("/_behave", {"clock_skew_ms": None})
            for d in devices:
                for _ in range(rng.randint(1, 4)):
                    d.edit(rng)
                if rng.random() < args.kill_rate:
                    # Killed at a random moment of its cycle, then started again.
                    d.proc.stdin.write(json.dumps({"op": "sync"}) + "\n")
                    d.proc.stdin.flush()
                    time.sleep(rng.uniform(0, 1.5))
                    d.kill()
                    kills += 1
                    d.start()
                else:
                    ask = threading.Thread(target=lambda d=d: d.ask("sync"), daemon=True)
                    ask.start()
                    if rng.random() < 0.5:
                        d.edit(rng)  # an edit while the cycle runs
                    ask.join(240)
        server.post("/_quiet", {})
        server.post("/_behave", {"clock_skew_ms": None})
        for quiet in range(1, args.quiet + 1):
            states = []
            for d in devices:
                d.ask("resolve")
                states.append(d.ask("sync"))
            settled = all(s.get("last") == "Sync complete" and s.get("pending") == 0 and s.get("conflicts") == 0
                          for s in states)
            if settled:
                pictures = [d.snapshot() for d in devices]
                if all(p == pictures[0] for p in pictures[1:]):
                    print("run %d: converged after %d quiet rounds (%d kills)" % (run, quiet, kills), flush=True)
                    return True
        states = [(d.name, d.ask("sync")) for d in devices]
        pictures = [d.snapshot() for d in devices]
        print("run %d: did not converge (%d kills): %s" % (run, kills, states), flush=True)
        for d, p in zip(devices[1:], pictures[1:]):
            for line in differences(pictures[0], p):
                print("    a vs %s: %s" % (d.name, line), flush=True)
        for d in devices:
            tail = d.ask("log")["log"][-8:]
            print("    %s log: %s" % (d.name, " | ".join(tail)), flush=True)
        return False
    finally:
        for d in devices:
            d.stop()
        server.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tavelin_cmd")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--quiet", type=int, default=6)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--fault-rate", type=float, default=0.3)
    parser.add_argument("--kill-rate", type=float, default=0.15)
    args = parser.parse_args()
    args.tavelin_cmd = os.path.abspath(args.tavelin_cmd)
    if not os.path.exists(os.path.join(ROOT, "ui", "node_modules", ".bin", "vite")) or not shutil.which("node"):
        print("skipped: the interface's packages (ui/node_modules) or Node are not installed")
        sys.exit(77)
    converge_test.TAVELIN_CMD = args.tavelin_cmd
    seed = args.seed if args.seed is not None else random.randrange(10 ** 6)
    print("seed %d" % seed, flush=True)
    rng = random.Random(seed)
    out = tempfile.mkdtemp(prefix="tavelin-device-")
    try:
        module = build_device(out)
        converged = sum(one_run(run, args, module, rng) for run in range(1, args.runs + 1))
    finally:
        shutil.rmtree(out, ignore_errors=True)
    print("%d of %d runs converged" % (converged, args.runs), flush=True)
    sys.exit(0 if converged == args.runs else 1)


if __name__ == "__main__":
    main()

"""Two and three data directories, playing devices of one user, converge
through the loopback sync server, also when it misbehaves.

    python3 tests/sync/converge_test.py BUILD/tavelin-cmd

Each device is driven through tavelin-cmd, exactly as the interface's sync
client drives the back-end: one cycle pulls first (from the position the
last applied pull left, `get_pull_since`) and hands the answer's text to
`apply_pulled_answer`; then, only when that worked, it pushes the pending
operations in the bodies `get_push_batches` makes (slices of 25), marking
a slice synced when the server reports no errors for it. The checks
compare everything the store holds on every device after each round:
creates, edits and deletes of all six kinds of records, conflicts resolved
each of the three ways, and the server's faults of the table in
FaultConvergence.
"""
import datetime
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "servers", "sync_server.py")
TAVELIN_CMD = None
BATCH = 25
TABLES = ("workspaces", "collections", "requests", "environments", "response_schemas", "error_templates")


def iso(ms):
    moment = datetime.datetime.fromtimestamp(ms / 1000, tz=datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (ms % 1000)


JSON_COLUMNS = ("headers", "auth", "params", "variables")


def as_content(column, value):
    if column in JSON_COLUMNS and isinstance(value, str) and value[:1] in ("{", "["):
        try:
            return json.loads(value)
        except ValueError:
            pass
    return value


class Server:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, SERVER, "--user", "dev@example.test:pw:Dev", "--watch-stdin"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.base = "http://127.0.0.1:%d" % int(self.proc.stdout.readline())
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        self.token = self.post("/api/auth/signin", {"email": "dev@example.test", "password": "pw"})[1]["token"]

    def post(self, path, body, token=None):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        if token:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with self.opener.open(request, timeout=30) as answer:
                return answer.status, json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def post_raw(self, path, text, token=None):
        """POSTs the body text as it is; answers (status, answer text)."""
        request = urllib.request.Request(self.base + path, data=text.encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        if token:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with self.opener.open(request, timeout=60) as answer:
                return answer.status, answer.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def behave(self, **behaviours):
        self.post("/_test/behave", behaviours)

    def fail_next(self, path, status, count=1, body=None):
        failure = {"path": path, "status": status, "count": count}
        if body is not None:
            failure["body"] = body
        self.post("/_test/fail", failure)

    def operations(self):
        with self.opener.open(self.base + "/_test/operations?email=dev@example.test", timeout=30) as answer:
            return json.loads(answer.read())["operations"]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


class Device:
    def __init__(self, name, root, server, clock_offset_ms=0):
        self.name = name
        self.dir = os.path.join(root, name)
        self.server = server
        # How far this device's clock is ahead of the machine's.
        self.clock_offset_ms = clock_offset_ms
        self.workspace = self.call("list_workspaces")[0]["id"]  # the seeded "My Workspace"

    def call(self, command, args=None):
        done = subprocess.run([TAVELIN_CMD, "--data-dir", self.dir, command, "--args-file", "-"],
                              input=json.dumps(args or {}), capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise CommandFailed("%s on %s failed: %s" % (command, self.name, done.stderr.strip()))
        return json.loads(done.stdout)

    def pull(self):
        """Sends the pull; answers (time sent on this device's clock, status, answer text)."""
        since = self.call("get_pull_since")
        pulled_at = int(time.time() * 1000) + self.clock_offset_ms
        status, text = self.server.post_raw("/api/sync/pull", json.dumps({"since": since} if since else {}),
                                            self.server.token)
        return pulled_at, status, text

    def sync(self, push_fails=False, fail_slices=(), pull=None):
        """One cycle; answers the conflicts the pull recorded. A pull that
        fails ends the cycle before the push (CycleFailed), as in the
        interface. `pull` is a (time sent, status, text) taken earlier."""
        pulled_at, status, text = pull or self.pull()
        if status != 200:
            raise CycleFailed("pull answered %d" % status)
        try:
            result = self.call("apply_pulled_answer", {"answer": text, "pulledAt": pulled_at})
        except CommandFailed as e:
            raise CycleFailed(str(e))
        assert result["errors"] == [], result["errors"]
        batches = self.call("get_push_batches")["batches"]
        for number, body in enumerate(batches, 1):
            if push_fails or number in fail_slices:
                self.server.fail_next("/api/sync/push", 500)
            status, answer = self.server.post_raw("/api/sync/push", body, self.server.token)
            if status == 200 and not json.loads(answer).get("errors"):
                self.call("mark_pushed_batch", {"body": body})
        return result["conflicts"]

    def held(self):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "tavelin.db"), uri=True)
        try:
            rows = db.execute("SELECT operation FROM sync_held ORDER BY rowid").fetchall()
        finally:
            db.close()
        return [json.loads(row[0]) for row in rows]

    def snapshot(self):
        """Every synchronised table as the file holds it: the live rows with
        all their content columns, by id, and the ids of the deleted ones
        (their deletion time is the local time of applying the delete)."""
        picture = {}
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "tavelin.db"), uri=True)
        try:
            for table in TABLES:
                columns = [row[1] for row in db.execute("PRAGMA table_info(%s)" % table)
                           if row[1] not in ("sync_status", "version", "remote_id", "deleted_at")]
                live = db.execute("SELECT %s FROM %s WHERE deleted_at IS NULL ORDER BY id"
                                  % (", ".join(columns), table)).fetchall()
                # JSON columns compare by content, exactly (Python keeps
                # every digit of an integer): the device that wrote a row
                # keeps its own text, the others store the value compact
                # with sorted keys.
                picture[table] = [{name: as_content(name, value) for name, value in zip(columns, row)}
                                  for row in live]
                picture[table + " deleted"] = [row[0] for row in db.execute(
                    "SELECT id FROM %s WHERE deleted_at IS NOT NULL ORDER BY id" % table)]
        finally:
            db.close()
        return picture


class CommandFailed(AssertionError):
    pass


class CycleFailed(Exception):
    pass


class Convergence(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tavelin-sync-")
        self.server = Server()
        self.a = Device("a", self.root, self.server)
        self.b = Device("b", self.root, self.server)

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def converge(self):
        """Syncs both until neither has anything to push, then compares."""
        for device in (self.a, self.b, self.a):
            self.assertEqual(device.sync(), [])
        self.assertEqual(self.a.call("get_sync_status")["pendingCount"], 0)
        self.assertEqual(self.b.call("get_sync_status")["pendingCount"], 0)
        picture = self.a.snapshot()
        self.assertEqual(picture, self.b.snapshot())
        return picture

    def request_named(self, device, workspace, name):
        found = [r for r in device.call("list_requests", {"workspaceId": workspace}) if r["name"] == name]
        self.assertEqual(len(found), 1, "%s on %s: %s" % (name, device.name, found))
        return found[0]

    def test_devices_converge_on_creates_edits_deletes_and_conflicts(self):
        a, b = self.a, self.b
        # ---- A builds a workspace with one of everything, and enough
        # requests for two push slices.
        team = a.call("create_workspace", {"name": "Team"})["id"]
        folder = a.call("create_collection", {"workspaceId": team, "name": "Folder", "parentId": None})["id"]
        a.call("update_collection", {"id": folder, "data": {"headers": '[{"key":"X-Team","value":"1","enabled":true}]',
                                                            "auth": '{"type":"bearer","bearer":{"token":"t"}}'}})
        get = a.call("create_request", {"workspaceId": team, "collectionId": folder, "name": "Get", "method": "GET"})
        a.call("update_request", {"id": get["id"], "data": {"url": "https://api.example.test/{{id}}",
                                                           "params": '[{"key":"q","value":"1","enabled":true}]',
                                                           "preScript": "pm.variables.set('id', 1)"}})
        for i in range(24):  # with the rest, more than one push slice
            a.call("create_request", {"workspaceId": team, "collectionId": None, "name": "R%02d" % i, "method": "POST"})
        env = a.call("create_environment", {"workspaceId": team, "name": "Prod"})["id"]
        a.call("update_environment", {"id": env, "name": "Prod", "variables": '[{"key":"id","value":"7","enabled":true}]'})
        a.call("set_active_environment", {"workspaceId": team, "environmentId": env})
        a.call("create_response_schema", {"data": {"requestId": get["id"], "workspaceId": team, "name": "OK",
                                                   "statusCode": 200, "isError": False}})
        a.call("create_error_template", {"data": {"workspaceId": team, "name": "Bad", "statusCode": 400}})
        self.assertGreater(len(a.call("get_pending_operations")), BATCH)
        picture = self.converge()
        self.assertEqual(len(picture["workspaces"]), 3, "both seeded workspaces and Team")
        self.assertEqual(len(picture["requests"]), 25)
        self.assertEqual(picture["environments"][0]["is_active"], 1)
        self.assertEqual(len(picture["response_schemas"]), 1)
        self.assertEqual(len(picture["error_templates"]), 1)
        self.assertEqual([r["pre_script"] for r in picture["requests"] if r["id"] == get["id"]],
                         ["pm.variables.set('id', 1)"])

        # ---- Edits and deletes on both sides, on different rows.
        a.call("update_request", {"id": get["id"], "data": {"name": "Get one", "body": "{}"}})
        b.call("update_workspace", {"id": team, "name": "Team B"})
        b.call("delete_environment", {"id": env})
        r00 = self.request_named(b, team, "R00")
        b.call("delete_request", {"id": r00["id"]})
        picture = self.converge()
        self.assertIn("Team B", [w["name"] for w in picture["workspaces"]])
        self.assertEqual(picture["environments"], [])
        self.assertEqual(picture["environments deleted"], [env])
        self.assertEqual(len(picture["requests"]), 24)
        self.assertEqual(self.request_named(a, team, "Get one")["body"], "{}")

        # ---- One conflict per resolution: both devices edit the same
        # request; B's push fails, so its pull meets its own pending edit.
        for how, index in (("keep_local", 1), ("keep_remote", 2), ("keep_both", 3)):
            with self.subTest(resolution=how):
                target = self.request_named(a, team, "R%02d" % index)
                a.call("update_request", {"id": target["id"], "data": {"name": "A-%s" % how}})
                b.call("update_request", {"id": target["id"], "data": {"name": "B-%s" % how}})
                self.assertEqual(a.sync(), [])
                conflicts = b.sync(push_fails=True)
                self.assertEqual([c["entityId"] for c in conflicts], [target["id"]])
                self.assertEqual(conflicts[0]["entityName"], "B-%s" % how)
                self.assertEqual(conflicts[0]["remoteData"]["name"], "A-%s" % how)
                self.assertEqual(b.call("get_sync_conflicts")[0]["id"], conflicts[0]["id"])

                # While the conflict is open B pushes nothing for the row.
                pushed = len(self.server.operations())
                self.assertEqual(b.sync(), [])
                self.assertEqual(
                    [op for op in self.server.operations()[pushed:] if op["entityId"] == target["id"]], [])

                self.assertIsNone(b.call("resolve_sync_conflict", {"conflictId": conflicts[0]["id"],
                                                                    "resolution": how}))
                self.assertEqual(b.call("get_sync_conflicts"), [])
                picture = self.converge()
                names = sorted(r["name"] for r in picture["requests"])
                if how == "keep_local":
                    self.assertIn("B-keep_local", names)
                    self.assertNotIn("A-keep_local", names)
                elif how == "keep_remote":
                    self.assertIn("A-keep_remote", names)
                    self.assertNotIn("B-keep_remote", names)
                else:
                    self.assertIn("B-keep_both", names)
                    self.assertIn("A-keep_both (remote)", names)
        self.assertEqual(len(self.converge()["requests"]), 25)

    def test_a_row_edited_during_a_push_is_pushed_again(self):
        a, b = self.a, self.b
        rid = a.call("create_request", {"workspaceId": a.workspace, "collectionId": None, "name": "First",
                                        "method": "GET"})["id"]
        ops = a.call("get_pending_operations")
        status, answer = self.server.post("/api/sync/push", {"operations": ops}, self.server.token)
        self.assertEqual((status, answer["errors"]), (200, []))
        a.call("update_request", {"id": rid, "data": {"name": "Second"}})  # while the push was out
        a.call("mark_operations_synced", {"operations": ops})
        self.assertEqual([op["entityId"] for op in a.call("get_pending_operations")], [rid])
        self.converge()
        self.assertEqual(self.request_named(b, a.workspace, "Second")["id"], rid)

    def test_a_rolled_back_pull_is_pulled_again(self):
        a, b = self.a, self.b
        self.converge()
        a.call("create_request", {"workspaceId": a.workspace, "collectionId": None, "name": "Later", "method": "GET"})
        self.assertEqual(a.sync(), [])
        # B pushes a change of its own, then its pull fails as a whole: an
        # operation of a kind it does not know is part of the batch.
        b.call("update_workspace", {"id": b.workspace, "name": "Renamed on B"})
        last = b.call("get_sync_status")["lastSyncedAt"]
        since = b.call("get_pull_since")
        ops = b.call("get_pending_operations")
        self.server.post("/api/sync/push", {"operations": ops}, self.server.token)
        b.call("mark_operations_synced", {"operations": ops})
        _, pulled = self.server.post("/api/sync/pull", {"since": iso(int(last))}, self.server.token)
        bad = dict(pulled["operations"][0], entityType="folder")
        result = b.call("apply_remote_sync", {"operations": pulled["operations"] + [bad]})
        self.assertEqual(result["errors"], ["Unknown entity type: folder"])
        self.assertEqual(result["appliedCount"], 0)
        # The pull position stays where the last applied pull left it.
        self.assertEqual(b.call("get_pull_since"), since)
        # The next ordinary cycle fetches the batch again.
        self.assertEqual(b.sync(), [])
        self.request_named(b, a.workspace, "Later")
        self.converge()


class FaultConvergence(unittest.TestCase):
    """Three devices under each fault of the server and the network; after
    the fault, ordinary cycles bring them to one picture with nothing lost.

    | fault                              | what happens                                   |
    |------------------------------------|------------------------------------------------|
    | pull answered 500, 401, not JSON   | the cycle fails before its push; the next one  |
    |                                    | pulls from the same position                   |
    | slow pull answer                   | another device pushes while it travels         |
    | server clock 120 s ahead or behind | each device's pulls still reach every change   |
    | device clock 120 s ahead or behind |                                                |
    | a failed push slice                | the rows of the other slices wait for their    |
    |                                    | parents on the other devices                   |
    | pulls answered newest first        | children arrive before their parents           |
    | concurrent edits                   | a conflict on the device that pulls second     |
    | kill -9 during push or apply       | the push goes again; the pull is applied later |
    """

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tavelin-sync-faults-")
        self.server = Server()
        self.devices = []

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def device(self, name, clock_offset_ms=0):
        d = Device(name, self.root, self.server, clock_offset_ms)
        self.devices.append(d)
        return d

    def converge(self):
        self.server.behave(pull_delay_ms=None, newest_first=None)
        for _ in range(2):
            for d in self.devices:
                self.assertEqual(d.sync(), [], d.name)
        pictures = [d.snapshot() for d in self.devices]
        for d, picture in zip(self.devices, pictures):
            self.assertEqual(d.call("get_sync_status")["pendingCount"], 0, d.name)
            self.assertEqual(d.held(), [], d.name)
            self.assertEqual(picture, pictures[0], "%s differs from %s" % (d.name, self.devices[0].name))
        return pictures[0]

    def names(self, picture, table="requests"):
        return sorted(row["name"] for row in picture[table])

    def test_pull_failures_after_a_push_lose_nothing(self):
        for status, body in ((500, None), (401, None), (200, "<html>upstream timed out</html>")):
            with self.subTest(status=status, body=body):
                a, b, c = self.device("a%d" % status), self.device("b%d" % status), self.device("c%d" % status)
                self.converge()
                b.call("create_request", {"workspaceId": b.workspace, "collectionId": None, "name": "From B %d" % status,
                                          "method": "GET"})
                self.assertEqual(b.sync(), [])
                a.call("create_request", {"workspaceId": a.workspace, "collectionId": None, "name": "From A %d" % status,
                                          "method": "GET"})
                # An earlier cycle of A pushed; this one's pull fails.
                self.server.fail_next("/api/sync/pull", status, body=body)
                with self.assertRaises(CycleFailed):
                    a.sync()
                self.assertIn("From A %d" % status, self.names(self.converge()))
                self.assertIn("From B %d" % status, self.names(a.snapshot()))
                self.server.post("/_test/reset", {})
                self.server.token = self.server.post("/api/auth/signin", {"email": "dev@example.test",
                                                                          "password": "pw"})[1]["token"]
                self.devices = []

    def test_changes_pushed_while_a_pull_answer_travels_arrive(self):
        a, b, c = self.device("a"), self.device("b"), self.device("c")
        self.converge()
        self.server.behave(pull_delay_ms=1500)
        slow = {}
        thread = threading.Thread(target=lambda: slow.update(pull=a.pull()))
        thread.start()
        time.sleep(0.3)  # A's pull has chosen its operations
        b.call("create_request", {"workspaceId": b.workspace, "collectionId": None, "name": "Meanwhile", "method": "GET"})
        self.assertEqual(b.sync(), [])  # B's push lands while A's answer waits
        thread.join()
        self.assertEqual(a.sync(pull=slow["pull"]), [])
        self.assertIn("Meanwhile", self.names(self.converge()))

    def test_clocks_120_seconds_apart_lose_nothing(self):
        for skew in (120_000, -120_000):
            with self.subTest(skew=skew):
                self.server.post("/_test/reset", {})
                self.server.token = self.server.post("/api/auth/signin", {"email": "dev@example.test",
                                                                          "password": "pw"})[1]["token"]
                self.devices = []
                a = self.device("a%d" % skew, clock_offset_ms=skew)
                b = self.device("b%d" % skew)
                c = self.device("c%d" % skew, clock_offset_ms=-skew)
                self.converge()
                self.server.behave(clock_skew_ms=skew)
                for d in (b, c, a):
                    d.call("create_request", {"workspaceId": d.workspace, "collectionId": None,
                                              "name": "%s skew" % d.name, "method": "GET"})
                    self.assertEqual(d.sync(), [])
                names = self.names(self.converge())
                for d in (a, b, c):
                    self.assertIn("%s skew" % d.name, names)
                self.server.behave(clock_skew_ms=None)

    def test_a_failed_push_slice_leaves_children_waiting_not_the_pull_failing(self):
        a, b, c = self.device("a"), self.device("b"), self.device("c")
        self.converge()
        team = a.call("create_workspace", {"name": "Team"})["id"]
        for i in range(30):
            a.call("create_request", {"workspaceId": team, "collectionId": None, "name": "T%02d" % i, "method": "GET"})
        self.assertEqual(a.sync(fail_slices=(1,)), [])  # the slice with the workspace is lost
        # B and C get the requests of the second slice before their
        # workspace: they wait, and the rest of each pull is applied.
        c.call("update_workspace", {"id": c.workspace, "name": "Renamed on C"})
        self.assertEqual(c.sync(), [])
        self.assertEqual(b.sync(), [])
        self.assertEqual(len(b.held()), 6)
        self.assertIn("Renamed on C", [w["name"] for w in b.snapshot()["workspaces"]])
        self.assertGreater(a.call("get_sync_status")["pendingCount"], 0)
        picture = self.converge()
        self.assertEqual(len([r for r in picture["requests"] if r["workspace_id"] == team]), 30)

    def test_pulls_answered_newest_first(self):
        a, b, c = self.device("a"), self.device("b"), self.device("c")
        self.converge()
        team = a.call("create_workspace", {"name": "Team"})["id"]
        outer = a.call("create_collection", {"workspaceId": team, "name": "Outer", "parentId": None})["id"]
        inner = a.call("create_collection", {"workspaceId": team, "name": "Inner", "parentId": outer})["id"]
        a.call("create_request", {"workspaceId": team, "collectionId": inner, "name": "Deep", "method": "GET"})
        self.assertEqual(a.sync(), [])
        a.call("update_collection", {"id": inner, "data": {"name": "Inner renamed"}})
        self.assertEqual(a.sync(), [])
        self.server.behave(newest_first=True)
        self.assertEqual(b.sync(), [])
        self.assertEqual(b.held(), [])
        picture = self.converge()
        self.assertIn("Inner renamed", self.names(picture, "collections"))
        self.assertIn("Deep", self.names(picture))

    def test_concurrent_edits_become_a_conflict(self):
        a, b, c = self.device("a"), self.device("b"), self.device("c")
        rid = a.call("create_request", {"workspaceId": a.workspace, "collectionId": None, "name": "Shared",
                                        "method": "GET"})["id"]
        self.converge()
        # Both edit the row while neither syncs (one offline, or both
        # between cycles): the device that pulls second meets a conflict.
        a.call("update_request", {"id": rid, "data": {"name": "A's edit"}})
        b.call("update_request", {"id": rid, "data": {"name": "B's edit"}})
        self.assertEqual(a.sync(), [])
        conflicts = b.sync()
        self.assertEqual([(x["entityId"], x["remoteData"]["name"]) for x in conflicts], [(rid, "A's edit")])
        # Pulled again while open, the same remote version is no new conflict.
        self.assertEqual(b.sync(), [])
        self.assertEqual(len(b.call("get_sync_conflicts")), 1)
        b.call("resolve_sync_conflict", {"conflictId": conflicts[0]["id"], "resolution": "keep_local"})
        self.assertIn("B's edit", self.names(self.converge()))

        # Both online: each pushes right after the other's pull. The newer
        # edit wins on every device.
        a.call("update_request", {"id": rid, "data": {"name": "A again"}})
        b.call("update_request", {"id": rid, "data": {"name": "B again"}})
        pulled_a, pulled_b = a.pull(), b.pull()
        a.sync(pull=pulled_a)
        b.sync(pull=pulled_b)
        names = self.names(self.converge())
        self.assertIn("B again", names)
        self.assertNotIn("A again", names)

    def test_kill_during_push_or_apply_loses_nothing(self):
        a, b = self.device("a"), self.device("b")
        self.converge()
        # Killed after the server took the push, before the mark.
        rid = a.call("create_request", {"workspaceId": a.workspace, "collectionId": None, "name": "Pushed once",
                                        "method": "GET"})["id"]
        for body in a.call("get_push_batches")["batches"]:
            self.server.post_raw("/api/sync/push", body, self.server.token)
        a.call("update_request", {"id": rid, "data": {"url": "https://later.test"}})
        # Killed after the pull answer came, before it was applied.
        b.call("create_request", {"workspaceId": b.workspace, "collectionId": None, "name": "From B", "method": "GET"})
        self.assertEqual(b.sync(), [])
        a.pull()
        self.assertEqual(a.sync(), [], "its own earlier push is no conflict")
        picture = self.converge()
        self.assertIn("From B", self.names(picture))
        self.assertEqual([r["url"] for r in picture["requests"] if r["id"] == rid], ["https://later.test"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: converge_test.py TAVELIN_CMD")
    TAVELIN_CMD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

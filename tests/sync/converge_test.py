"""Two data directories, playing two devices of one user, converge through
the loopback sync server.

    python3 tests/sync/converge_test.py BUILD/tavelin-cmd

Each device is driven through tavelin-cmd, exactly as the interface's sync
client drives the back-end: one cycle pushes the pending operations in
slices of 25 (a slice is marked synced when the server reports no errors
for it), then pulls what was pushed since the device's last sync and hands
it to apply_remote_sync. The checks compare everything the store lists on
both devices after each round: creates, edits and deletes of all six kinds
of records, and a conflict resolved each of the three ways.
"""
import datetime
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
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

    def operations(self):
        with self.opener.open(self.base + "/_test/operations?email=dev@example.test", timeout=30) as answer:
            return json.loads(answer.read())["operations"]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


class Device:
    def __init__(self, name, root, server):
        self.name = name
        self.dir = os.path.join(root, name)
        self.server = server
        self.workspace = self.call("list_workspaces")[0]["id"]  # the seeded "My Workspace"

    def call(self, command, args=None):
        done = subprocess.run([TAVELIN_CMD, "--data-dir", self.dir, command, json.dumps(args or {})],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError("%s %s on %s failed: %s" % (command, args, self.name, done.stderr))
        return json.loads(done.stdout)

    def sync(self, push_fails=False):
        """One cycle; answers the conflicts the pull recorded."""
        last = self.call("get_sync_status")["lastSyncedAt"]
        ops = self.call("get_pending_operations")
        for start in range(0, len(ops), BATCH):
            part = ops[start:start + BATCH]
            if push_fails:
                self.server.post("/_test/fail", {"path": "/api/sync/push", "status": 500})
            status, answer = self.server.post("/api/sync/push", {"operations": part}, self.server.token)
            if status == 200 and not answer.get("errors"):
                self.call("mark_operations_synced", {"operations": part})
        status, answer = self.server.post("/api/sync/pull", {"since": iso(int(last))} if last else {},
                                          self.server.token)
        assert status == 200, answer
        if not answer["operations"]:
            return []
        result = self.call("apply_remote_sync", {"operations": answer["operations"]})
        assert result["errors"] == [], result["errors"]
        return result["conflicts"]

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
                picture[table] = [dict(zip(columns, row)) for row in live]
                picture[table + " deleted"] = [row[0] for row in db.execute(
                    "SELECT id FROM %s WHERE deleted_at IS NOT NULL ORDER BY id" % table)]
        finally:
            db.close()
        return picture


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
        ops = b.call("get_pending_operations")
        self.server.post("/api/sync/push", {"operations": ops}, self.server.token)
        b.call("mark_operations_synced", {"operations": ops})
        _, pulled = self.server.post("/api/sync/pull", {"since": iso(int(last))}, self.server.token)
        bad = dict(pulled["operations"][0], entityType="folder")
        result = b.call("apply_remote_sync", {"operations": pulled["operations"] + [bad]})
        self.assertEqual(result["errors"], ["Unknown entity type: folder"])
        self.assertEqual(result["appliedCount"], 0)
        self.assertEqual(b.call("get_sync_status")["lastSyncedAt"], last)
        # The next ordinary cycle fetches the batch again.
        self.assertEqual(b.sync(), [])
        self.request_named(b, a.workspace, "Later")
        self.converge()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: converge_test.py TAVELIN_CMD")
    TAVELIN_CMD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

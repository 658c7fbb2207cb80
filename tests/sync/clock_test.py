"""Devices whose clocks are far from the sync server's, each the interface's
own sync client on its own data directory (see random_sync_test.py), the
whole device's wall clock moved (tests/sync/clock_shift.c, preloaded).

    python3 tests/sync/clock_test.py TAVELIN_CMD
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import random_sync_test as devices  # noqa: E402

TAVELIN_CMD = None
MODULE = None
SHIM = None


def shifted(ms):
    return dict(os.environ, LD_PRELOAD=SHIM, TAVELIN_TEST_CLOCK_SHIFT_MS=str(ms))


class SkewedClocks(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tavelin-clock-")
        self.server = devices.FaultServer(1)
        self.devices = []

    def tearDown(self):
        for d in self.devices:
            d.stop()
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def device(self, name, shift_ms):
        d = devices.Device(name, self.root, MODULE, TAVELIN_CMD, self.server, 0, env=shifted(shift_ms))
        self.devices.append(d)
        return d

    def sync(self, d):
        state = d.ask("sync")
        self.assertEqual(state["last"], "Sync complete", (d.name, d.ask("log")["log"][-6:]))
        return state

    def names(self, d):
        return sorted(name for name, in [(r[0],) for r in d.pairs("requests", "name", "id")])

    def log(self, d):
        return d.ask("log")["log"]

    def test_a_device_far_ahead_still_receives_what_another_sends(self):
        a, b = self.device("a", 0), self.device("b", 25 * 60_000)
        for n in range(3):
            a.call("create_request", {"workspaceId": a.ids("workspaces")[0], "collectionId": None,
                                      "name": "From A %d" % n, "method": "GET"})
            self.sync(a)
            self.sync(b)
            self.assertIn("From A %d" % n, self.names(b))
        self.assertIn("warning: This device's clock is 25 minutes ahead of the sync server's: edits of one record "
                      "made here and on another device are ordered by their clocks; set this computer's clock right",
                      self.log(b))

    def test_a_rename_made_later_on_a_device_far_behind_wins_everywhere(self):
        a, b = self.device("a", 0), self.device("b", -30 * 60_000)
        rid = a.call("create_request", {"workspaceId": a.ids("workspaces")[0], "collectionId": None,
                                        "name": "First", "method": "GET"})["id"]
        self.sync(a)
        self.sync(b)
        a.call("update_request", {"id": rid, "data": {"name": "Renamed on A"}})
        self.sync(a)
        self.sync(b)
        self.assertIn("Renamed on A", self.names(b))
        # Later, on the device whose clock says half an hour earlier.
        b.call("update_request", {"id": rid, "data": {"name": "Renamed on B"}})
        self.sync(b)
        self.sync(a)
        self.sync(b)
        for d in (a, b):
            self.assertIn("Renamed on B", self.names(d), d.name)
            self.assertNotIn("Renamed on A", self.names(d), d.name)
        self.assertTrue(any("30 minutes behind the sync server's" in line for line in self.log(b)))


def main():
    global TAVELIN_CMD, MODULE, SHIM
    if len(sys.argv) < 2:
        sys.exit("usage: clock_test.py TAVELIN_CMD")
    TAVELIN_CMD = os.path.abspath(sys.argv.pop(1))
    if not os.path.exists(os.path.join(devices.ROOT, "ui", "node_modules", ".bin", "vite")) or not shutil.which("node"):
        print("skipped: the interface's packages (ui/node_modules) or Node are not installed")
        sys.exit(77)
    out = tempfile.mkdtemp(prefix="tavelin-clock-build-")
    try:
        MODULE = devices.build_device(out)
        SHIM = os.path.join(out, "clock_shift.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", SHIM, os.path.join(HERE, "clock_shift.c"), "-ldl"],
                       check=True)
        unittest.main(argv=sys.argv, verbosity=2)
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()

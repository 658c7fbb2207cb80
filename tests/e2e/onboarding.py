"""The first-run guide in the real window, with a home of its own: Postman
export files in the usual folders are listed newest first and imported into
the workspace, while the desktop application's data is absent; and, in
another home, the desktop application's store as the browser engine wrote
it (src/postman/testdata/engine_store) is read (held by the back end, read
and converted by the import worker through the private scheme) and
imported: every record it holds now, and none it held before.
"""

import json
import os
import shutil
import tempfile

import harness
from harness import PAGE_READY, Tally, expect
from webdriver import Driver, program_env
from window import Window

# (relative path, modification time, content)
EXPORTS = [
    ("Downloads/Older.postman_collection.json", 1_700_000_000,
     {"info": {"name": "Older API"}, "item": [{"name": "Ping", "request": {"method": "GET", "url": "https://older.test/ping"}}]}),
    ("Desktop/projects-kept-for-the-quarterly-review-of-the-platform-team/Newest.POSTMAN_COLLECTION.JSON", 1_700_000_900,
     {"info": {"name": "Newest API"},
      "item": [{"name": "Users", "item": [{"name": "List users", "request": {"method": "GET", "url": "https://new.test/users"}}]}]}),
    ("Documents/a/b/staging.postman_environment.json", 1_700_000_500,
     {"name": "Staging", "values": [{"key": "host", "value": "staging.test", "enabled": True}]}),
    # Three levels down: not looked at.
    ("Documents/a/b/c/deep.postman_collection.json", 1_700_000_999, {"info": {"name": "Too deep"}, "item": []}),
]


def write_exports(home):
    for relative, mtime, content in EXPORTS:
        path = os.path.join(home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(content, f)
        os.utime(path, (mtime, mtime))


def stored(home, sql):
    return harness.stored(harness.data_dir(home), sql)


def export_files_are_found_and_imported(s, home):
    w = Window(s)
    w.testid("onboarding-dialog")
    w.button("Get Started", prefix=True).click()
    w.button("Next").click()
    w.button("Import from Postman", prefix=True).click()
    w.until(lambda: s.find_all(xpath="//*[normalize-space()='Postman app data not found on this machine.']"),
            "the desktop data is reported missing")
    w.button("Find Export Files").click()
    files = w.until(lambda: w.testids("onboarding-file"), "the found files are listed")
    # Grouped by type in order of first appearance, newest first inside.
    names = [f.text().split("\n")[0] for f in files]
    expect(names[:2] == ["Newest.POSTMAN_COLLECTION.JSON", "Older.postman_collection.json"] and
           names[2:] == ["staging.postman_environment.json"], "the files, newest first and grouped", names)
    # Every size sits inside the list, which never scrolls sideways, however long the paths.
    fit = s.execute("""
        const list = document.querySelector('[data-testid=onboarding-files]')
        const box = list.getBoundingClientRect()
        const sizes = [...list.querySelectorAll('[data-testid=onboarding-file-size]')]
        return {sideways: list.scrollWidth > list.clientWidth, sizes: sizes.length,
                outside: sizes.filter((e) => e.getBoundingClientRect().right > box.right + 0.5).map((e) => e.textContent)}""")
    expect(fit == {"sideways": False, "sizes": 3, "outside": []}, "the size column is in view", fit)
    w.button("Import Selected (3)").click()
    w.until(lambda: s.find_all(xpath="//*[normalize-space()='Your APIs are imported. Here are some tips to get you moving.']"),
            "the ready page says the import is done")
    w.button("Start Building").click()
    w.until(lambda: not w.testids("onboarding-dialog"), "the guide closes")
    collections = sorted(r[0] for r in stored(home, "SELECT name FROM collections WHERE deleted_at IS NULL"))
    expect(collections == ["Older API", "Users"], "the collections are stored", collections)
    requests = sorted(r[0] for r in stored(home, "SELECT url FROM requests WHERE deleted_at IS NULL"))
    expect(requests == ["https://new.test/users", "https://older.test/ping"], "the requests are stored", requests)
    environments = stored(home, "SELECT name, variables FROM environments WHERE deleted_at IS NULL")
    expect([e[0] for e in environments] == ["Staging"], "the environment is stored", environments)
    done = s.execute("return localStorage.getItem('tavelin-onboarding-complete')")
    expect(done == "1", "the guide is marked done", done)


# The desktop store the engine wrote, with the page's list of what it holds now.
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "postman", "testdata", "engine_store")


def write_desktop_store(home):
    shutil.copytree(os.path.join(FIXTURE, "home"), home, dirs_exist_ok=True)
    with open(os.path.join(FIXTURE, "manifest.json")) as f:
        return json.load(f)


def the_desktop_store_is_read_and_imported(s, home, manifest):
    w = Window(s)
    w.testid("onboarding-dialog")
    w.button("Get Started", prefix=True).click()
    w.button("Next").click()
    w.button("Import from Postman", prefix=True).click()
    w.until(lambda: s.find_all(xpath="//*[normalize-space()='Import Complete']"), "the desktop data is imported", timeout=60)
    current = manifest["current"]
    earlier = {e["name"] for e in manifest["earlier"]} - {n for names in current.values() for n in names}
    collections = [r[0] for r in stored(home, "SELECT name FROM collections WHERE deleted_at IS NULL")]
    environments = sorted(r[0] for r in stored(home, "SELECT name FROM environments WHERE deleted_at IS NULL"))
    expect(environments == sorted(current["environment"]), "every current environment is stored once", environments)
    # A collection with a folder is stored as its loose requests and the folder.
    missing = [c for c in current["collection"] if c not in collections and f"{c} folder" not in collections]
    expect(not missing, "every current collection is stored", missing)
    stale = [c for c in collections + environments if c in earlier or c.removesuffix(" folder") in earlier]
    expect(not stale, "nothing deleted or superseded is stored", stale)
    counted = s.execute("return document.querySelector('[data-testid=onboarding-dialog]').textContent")
    expect("damaged record" not in counted, "no record of the engine's store is counted as damaged", counted)


def run_onboarding_tests(binary):
    home = tempfile.mkdtemp(prefix="tavelin-e2e-onboarding-")
    tally = Tally()

    def step():
        write_exports(home)
        env = program_env(home)
        with Driver(env=env) as driver, driver.session(binary) as s:
            s.wait_for(PAGE_READY)
            export_files_are_found_and_imported(s, home)

    store_home = tempfile.mkdtemp(prefix="tavelin-e2e-onboarding-store-")

    def store_step():
        manifest = write_desktop_store(store_home)
        with Driver(env=program_env(store_home)) as driver, driver.session(binary) as s:
            s.wait_for(PAGE_READY)
            the_desktop_store_is_read_and_imported(s, store_home, manifest)

    try:
        tally.run("export_files_are_found_and_imported", step)
        tally.run("the_desktop_store_is_read_and_imported", store_step)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(store_home, ignore_errors=True)
    return tally.passed, tally.failed

"""The answer of a large batch import, read as the window reads it.

In the real window's engine, with the benchmark's sizes (14,708
collections, 294,160 requests: the ids of bench/desktop_page.sh's store):
the answer's UTF-8 bytes cut into the bridge's parts, each part decoded,
the pieces joined and the text parsed, in one task, as the transport does
with an answer in parts. Two forms side by side, in alternating rounds:
the ids as lists of strings (the earlier answer), and each list as one
text of ids joined by commas (the answer now), then cut into ids. The
parse of the lists is the baseline. Component figures only: the whole
path is bench/desktop_page.sh.

Prints figures; asserts nothing. Run through bench/store_answer.sh.
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from webdriver import Driver, program_env  # noqa: E402

sys.path.insert(0, HERE)
from smoke import pick  # noqa: E402

SCRIPT = r"""
const [collections, requests, partBytes, rounds] = arguments;
const hex = '0123456789abcdef';
const id = () => { let s = ''; for (let i = 0; i < 36; i++) s += (i === 8 || i === 13 || i === 18 || i === 23) ? '-' : hex[(Math.random() * 16) | 0]; return s };
const ids = Array.from({ length: collections + requests }, id);
const answer = (form) => new TextEncoder().encode(JSON.stringify({ collectionIds: form(ids.slice(0, collections)), requestIds: form(ids.slice(collections)),
  environmentId: null, storedAt: 1, firstCollectionOrder: 0, firstRequestOrder: 0 }));
const forms = { lists: answer((l) => l), joined: answer((l) => l.join(',')) };
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
const read = (bytes) => {
  const parts = [];
  for (let at = 0; at < bytes.length; at += partBytes) parts.push(bytes.slice(at, at + partBytes));
  const t = performance.now();
  const value = JSON.parse(parts.map((p) => decoder.decode(p)).join(''));
  return [performance.now() - t, value];
};
const out = { bytes: { lists: forms.lists.length, joined: forms.joined.length }, lists: [], joined: [], cut: [] };
for (let r = 0; r < rounds; r++) {
  out.lists.push(read(forms.lists)[0]);
  const [took, value] = read(forms.joined);
  out.joined.push(took);
  const t = performance.now();
  value.collectionIds.split(','); value.requestIds.split(',');
  out.cut.push(performance.now() - t);
}
return out;
"""


def main():
    binary, rounds = sys.argv[1], int(sys.argv[2])
    home = tempfile.mkdtemp(prefix="tavelin-store-answer-")
    with Driver(env=program_env(home)) as driver:
        s = driver.session(binary)
        s.wait_for("return document.readyState === 'complete'", timeout=60)
        got = s.execute(SCRIPT, pick(14708, 200), pick(294160, 4000), pick(4 << 20, 64 << 10), rounds)
        s.close()
    print(f"answer: lists of ids {got['bytes']['lists'] / 1e6:.1f} MB, ids joined {got['bytes']['joined'] / 1e6:.1f} MB")
    rows = (("lists of ids: decode, join, parse (baseline)", "lists"), ("ids joined: decode, join, parse", "joined"),
            ("ids joined: cut into ids (done in slices)", "cut"))
    for label, key in rows:
        times = got[key]
        print(f"{label.ljust(46)} median {sorted(times)[len(times) // 2]:6.1f} ms   rounds " + " ".join(f"{t:.0f}" for t in times))


if __name__ == "__main__":
    main()

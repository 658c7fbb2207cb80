"""The assistant in the real window, against the loopback stand-in of the
provider's streamed Messages API (tests/servers/messages_api_server.py).

The automation build sends the assistant's requests to the address in
TAVELIN_TEST_ASSISTANT_ENDPOINT; the stand-in checks each request (headers,
body key order, tools) and streams the answers each flow scripts. The flows
run after those of flows.py, on the requests they made.
"""

import json
import urllib.request

import flows
from harness import ServerProcess, expect
from window import Window

KEY = "sk-ant-e2e-0123456789"
PANEL = "assistant-panel"


class MessagesApiFake(ServerProcess):
    """The stand-in on a free loopback port, for as long as the context lasts;
    it names itself in `env`, the environment of the program started next."""

    def __init__(self, env):
        super().__init__("messages_api_server.py", "the provider stand-in")
        self.env = env

    def __enter__(self):
        super().__enter__()
        self.env["TAVELIN_TEST_ASSISTANT_ENDPOINT"] = self.origin + "/v1/messages"
        FAKE["fake"] = self
        return self

    def __exit__(self, *exc):
        FAKE.pop("fake", None)
        super().__exit__(*exc)

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method="GET" if data is None else "POST")
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read())

    def script(self, *responses):
        self.control("/__script", {"responses": list(responses)})

    def requests(self):
        return self.control("/__requests")


FAKE = {}


def fake():
    if "fake" not in FAKE:
        raise AssertionError("the provider stand-in is not running")
    return FAKE["fake"]


def assistant_texts(w):
    return [e.text() for e in w.testids("chat-message") if e.attribute("data-role") == "assistant"]


def last_answer_done(w):
    messages = [e for e in w.testids("chat-message") if e.attribute("data-role") == "assistant"]
    return messages and messages[-1].attribute("data-streaming") is None and messages[-1].text()


def ask(w, s, question):
    box = w.placeholder("Ask about your APIs...", within=PANEL)
    box.type(question)
    s.press("Enter")


@flows.first_start
def the_assistant_streams_an_answer(s, run):
    w = Window(s)
    if not w.testids(PANEL):
        w.button("Assistant").click()
    w.testid("api-key-setup")
    s.wait_element(css="[aria-label='Anthropic API key']").type(KEY)
    w.button("Save API Key", within=PANEL).click()
    w.testid("assistant-empty")
    answer = "Streamed from the **stand-in**: ünïcödé — 東京 😀"
    fake().script({"text": answer, "pieces": 6, "chunk_bytes": 5})
    before = len(fake().requests()["requests"])
    ask(w, s, "Say hello")
    got = w.until(lambda: last_answer_done(w), "the answer has streamed to its end")
    expect(got == "Streamed from the stand-in: ünïcödé — 東京 😀", "the whole answer, bold as text", got)
    seen = fake().requests()["requests"][before:]
    expect(len(seen) == 1 and seen[0]["problem"] is None, "one request, as the provider expects it", seen)
    key = [v for n, v in seen[0]["headers"] if n.lower() == "x-api-key"]
    expect(key == [KEY], "the key went in its header", key)
    stored = run.stored(f"SELECT count(*) FROM request_history WHERE request_headers LIKE '%{KEY}%'")
    expect(stored == [(0,)], "no history row holds the key", stored)


@flows.first_start
def a_tool_round_finds_a_request_and_opens_it(s, run):
    w = Window(s)
    target = run.id("scripted")
    fake().script(
        {"tools": [{"id": "t1", "name": "search_requests", "input": {"query": flows.SCRIPT_REQUEST}}],
         "text": "Looking."},
        {"tools": [{"id": "t2", "name": "navigate_to_request", "input": {"request_id": target}}]},
        {"text": "Opened it for you."},
    )
    before = len(fake().requests()["requests"])
    flows.request_row(w, flows.ECHO_REQUEST).click()
    ask(w, s, "Open the scripted request")
    w.until(lambda: (t := last_answer_done(w)) and "Opened it for you." in t, "the answer after the tool rounds")
    note = w.testid("tool-navigation", within=PANEL).text()
    expect(f"Opened GET {flows.SCRIPT_REQUEST}" in note, "the note names the opened request", note)
    url = w.placeholder("Enter request URL...").prop("value")
    expect(url == flows.SCRIPT_URL, "the editor shows the opened request", url)
    seen = fake().requests()["requests"][before:]
    expect(len(seen) == 3 and all(r["problem"] is None for r in seen), "three requests, all well-formed", seen)
    second = json.loads(seen[1]["body"])["messages"]
    result = second[-1]["content"][0]
    expect(result["tool_use_id"] == "t1" and result["content"].startswith('Found 1 request matching "Scripted".'),
           "the search result went back to the provider", result)


@flows.first_start
def the_eleventh_round_ends_with_too_many_rounds(s, run):
    w = Window(s)
    fake().script({"tools": [{"id": "t", "name": "search_requests", "input": {"query": "x"}}], "repeat": 12})
    before = len(fake().requests()["requests"])
    ask(w, s, "Loop forever")
    got = w.until(lambda: (t := last_answer_done(w)) and t.startswith("Error") and t, "the turn ends")
    expect(got == "Error: Too many tool use rounds", "the limit's message", got)
    count = len(fake().requests()["requests"]) - before
    expect(count == 11, "eleven provider requests, never a twelfth", count)


@flows.first_start
def stop_and_clear_end_a_turn_at_once(s, run):
    w = Window(s)
    # Message start, block start, ping and the first delta arrive; the rest
    # waits for the release.
    fake().script({"text": "FIRST-PART" + "LATE-PART!", "pieces": 2, "hold_after": 4}, {"text": "After the stop."})
    finished = fake().requests()["finished"]
    ask(w, s, "Stream slowly")
    w.until(lambda: any("FIRST-PART" in t for t in assistant_texts(w)), "the first part is shown")
    w.button("Stop", within=PANEL).click()
    w.until(lambda: last_answer_done(w), "the streaming mark goes at once")
    w.button("Send", within=PANEL)
    fake().control("/__release", {})
    w.until(lambda: fake().requests()["finished"] > finished, "the stopped stream has run to its end")
    ask(w, s, "And now?")
    w.until(lambda: (t := last_answer_done(w)) and "After the stop." in t, "the next turn answers")
    texts = assistant_texts(w)
    expect(not any("LATE-PART" in t for t in texts), "the stopped stream's later text never appears", texts)

    fake().script({"text": "never shown", "hold_after": 1})
    ask(w, s, "Once more")
    w.until(lambda: w.testids("chat-message") and not last_answer_done(w), "the turn runs")
    w.button("Clear chat", within=PANEL).click()
    w.testid("assistant-empty")
    w.button("Send", within=PANEL)
    fake().control("/__release", {})

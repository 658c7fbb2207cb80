"""What a user sees and touches in the window, found the way a user finds it:
by visible text, by role and accessible name, or by data-* attribute.

Every lookup waits for its element to be shown, so a step never races the
rendering of the step before it.
"""

import time

from webdriver import WebDriverError


def literal(text):
    """`text` as an XPath string literal, quotes and all."""
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


def _named(name, prefix):
    test = "starts-with(normalize-space(), {0})" if prefix else "normalize-space() = {0}"
    label = "starts-with(@aria-label, {0})" if prefix else "@aria-label = {0}"
    return f"[{test.format(literal(name))} or {label.format(literal(name))}]"


def _scope(within):
    return f"[data-testid='{within}'] " if within else ""


class Window:
    def __init__(self, session):
        self.s = session

    # `within`, where given, names the data-testid of an element to look inside.

    def testid(self, name, within="", timeout=20):
        return self.s.wait_element(css=f"{_scope(within)}[data-testid='{name}']", timeout=timeout)

    def testids(self, name):
        return self.s.find_all(css=f"[data-testid='{name}']")

    def role(self, role, name, within="", prefix=False, timeout=20):
        """The element of `role` whose text or aria-label is `name` (or starts with it)."""
        scope = f"//*[@data-testid='{within}']" if within else ""
        named = _named(name, prefix)
        xpath = f"{scope}//*[@role='{role}']{named}"
        if role == "button":
            xpath += f" | {scope}//button{named}"
        return self.s.wait_element(xpath=xpath, timeout=timeout)

    def button(self, name, within="", prefix=False):
        return self.role("button", name, within, prefix)

    def placeholder(self, text, within=""):
        return self.s.wait_element(css=f"{_scope(within)}[placeholder={literal(text)}]")

    def text_of(self, name, within=""):
        return self.testid(name, within).text()

    def choose(self, combobox, option):
        """Opens the list of the combobox named `combobox` and picks `option` in it."""
        self.role("combobox", combobox).click()
        self.role("option", option).click()
        self.until(lambda: not self.s.find_all(css="[role='listbox']"), f"the {combobox!r} list closes")

    def settle(self, element):
        """Waits until `element` stays where it is across two frames: a click
        that opens something (a tab bar, say) moves the rows below it."""
        where = """const [e, done] = arguments;
                   const at = () => JSON.stringify(e.getBoundingClientRect());
                   const before = at();
                   requestAnimationFrame(() => requestAnimationFrame(() => done(before === at())));"""
        self.until(lambda: self.s.execute_async(where, element.ref()), "the element stops moving")

    def until(self, read, what, timeout=20):
        """Polls `read` until it answers something true; answers that value."""
        return until(read, what, timeout)


def until(read, what, timeout=20):
    """Polls `read` until it answers something true; answers that value. A
    WebDriver error counts as not yet."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = read()
            if last:
                return last
        except WebDriverError as e:
            last = e
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting until {what}; last saw {last!r}")
        time.sleep(0.1)

#!/usr/bin/python3
# What Orca says while a reader plays the sample novel in KAB with the keyboard alone: Orca 43 on a
# virtual X server with openbox, on the session's own accessibility bus, speaking into a fake
# speech server that writes down every string. Each step is a key; after each, Orca must have said
# what a listener needs: the slot dialog's items and their status, the prompts' questions, and at
# every page turn the page's text and its choices, said once and without a role word before it.
# What each page and dialog holds is read from kabplay --batch playing the same route on a copy of
# the same novel.
#
# Run inside a D-Bus session of its own:
#   dbus-run-session -- python3 orca_kab_test.py BIN_DIR SAMPLE_DIR
# Exit status 0 passed, 1 failed, 77 skipped (a tool is missing). KAB_ORCA_DEBUG_COPY=FILE keeps
# Orca's debug log of a failed run.
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orca_session  # noqa: E402
from orca_route import kabplay, plan, prepare_novel  # noqa: E402

STEP_TIMEOUT = 60  # seconds for Orca to say what one key brought, KAB under the sanitizers included

# The route as kabplay --batch commands; "slot N" and "ok" in the slot dialog, "ok" at each prompt,
# "press N" on the main window. "show" follows each command.
ROUTE = ["press 1", "slot 2", "slot 1", "ok", "ok", "ok",
         "press 1", "press 2", "press 1", "press 1", "press 1",
         "press 2", "press 1", "press 1", "press 1", "press 1"]


def main():
    if len(sys.argv) != 3:
        print("usage: orca_kab_test.py BIN_DIR SAMPLE_DIR", file=sys.stderr)
        return 2
    bin_dir, sample_dir = (os.path.abspath(a) for a in sys.argv[1:])
    return orca_session.run_test(lambda desktop: run(desktop, bin_dir, sample_dir))


def run(desktop, bin_dir, sample_dir):
    novel = os.path.join(desktop.work, "novel")
    prepare_novel(bin_dir, sample_dir, novel)
    # Slot 2 read up to the second page under another name, so that its status is its own.
    kabplay(bin_dir, novel, desktop.env, ["press 1", "slot 2", "ok", "type アキ", "ok", "ok", "press 1"])
    expected = os.path.join(desktop.work, "expected")
    shutil.copytree(novel, expected)
    shows = kabplay(bin_dir, expected, desktop.env, ROUTE)
    steps = plan(ROUTE, shows)
    # On the first page the focus goes to B and back, each heard as the button it is on: Orca
    # drops a focus change onto a button in what it takes for another window.
    first = next(n for n, step in enumerate(steps) if step[2] == "the first page") + 1
    steps[first:first] = [(["shift+Tab"], ["B: すぐに丘へ行ってみる push button"], "the focus moved to B"),
                          (["Tab"], ["A: 祖母の家で休む push button"], "the focus moved back to A")]
    pages = page_turns(steps, shows)
    for n, line, caption in pages:
        if caption:
            steps[n] = (steps[n][0], page_then_button(desktop, steps[n][1], line, caption), steps[n][2])

    desktop.start_all()
    env = dict(desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
               SDL_AUDIODRIVER="dummy")
    mark = desktop.speech.mark()
    kab = desktop.start([os.path.join(bin_dir, "KAB"), "--no-sound", os.path.join(novel, "sample.kab")], env)
    desktop.speech.wait("the main window's title as KAB starts", desktop.says(["KABブラウザ (16bit ver.)"], kab), mark, 120)
    marks = desktop.hear(steps, kab, STEP_TIMEOUT)
    heard_once(desktop.speech.spoken(mark), [m - mark for m in marks], steps, pages)


def page_turns(steps, shows):
    """The steps that turn a page: (step's index, the longest of the page's lines squeezed, the
    caption of the button the focus moves to or None). A screen reader is told the focus at a page
    turn where it lands on another button than the one it was last told of: the page before had
    another focused button, or a dialog (the slot dialog, a prompt, the question before a program)
    held the focus."""
    turns = [(before, show) for command, before, show in zip(ROUTE, shows, shows[1:])
             if command.partition(" ")[0] in ("press", "ok") and not show["dialog"]]
    indices = [n for n, step in enumerate(steps) if step[2].startswith(("the page after", "the first page"))]
    if len(turns) != len(indices):
        raise AssertionError("the route's %d page turns are %d steps" % (len(turns), len(indices)))
    pages = []
    for n, (before, show) in zip(indices, turns):
        # The longest line: a short one ("「かしこいね、ミケ」") could be part of another's.
        line = orca_session.squeeze(max(steps[n][1], key=len))
        focus = show["focus"]
        moved = focus is not None and (before["dialog"] or show["program"] or before["focus"] != focus)
        pages.append((n, line, show["buttons"][focus] if moved else None))
    return pages


def focused(text, caption):
    """Whether text is Orca's line for the choice button of that caption ("A: ... push button",
    "Next push button")."""
    return "push button" in text and text.startswith(caption)


class page_then_button:
    """A step's test: the page's phrases, and after the page the button of caption."""

    def __init__(self, desktop, phrases, line, caption):
        self.desktop, self.phrases, self.line, self.caption = desktop, phrases, line, caption

    def __repr__(self):
        return "%r, then the button %s" % (self.phrases, self.caption)

    def __call__(self, program):
        says = self.desktop.says(self.phrases, program)

        def heard(said):
            if not says(said):
                return False
            page = next((k for k, text in enumerate(said) if self.line in orca_session.squeeze(text)), len(said))
            return any(focused(text, self.caption) for text in said[page + 1:])
        return heard


def heard_once(said, marks, steps, pages):
    """Each page's text said once from its step to the next page's, however the page was told (a
    notice, a focused button's description), never as a "notification", and before the button the
    focus moved to at that turn."""
    worded = [text for text in said if "notification" in text.lower()]
    if worded:
        raise AssertionError("a page was said as a notification: %r" % worded)
    for (n, line, caption), following in zip(pages, [p[0] for p in pages[1:]] + [len(steps)]):
        end = marks[following] if following < len(steps) else len(said)
        heard = said[marks[n]:end]
        times = orca_session.squeeze("\n".join(heard)).count(line)
        if times != 1:
            raise AssertionError("%s (step %d) was said %d times, not once: %r" % (steps[n][2], n + 1, times, heard))
        page = next(k for k, text in enumerate(heard) if line in orca_session.squeeze(text))
        early = [text for text in heard[:page] if caption and focused(text, caption)]
        if early:
            raise AssertionError("%s (step %d) was said after the button the focus moved to %r: %r"
                                 % (steps[n][2], n + 1, early, heard))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# KAB as a screen reader meets it: on a virtual X server with an accessibility bus of its own, KAB
# opens a small novel and this script reads the window through AT-SPI (pyatspi), as a screen
# reader does: the button 開く, the slot dialog's named controls, Memo1's text, the choice buttons'
# names and the page told in a notice of its own, before and after a choice is pressed.
#
# Run inside a D-Bus session of its own:  dbus-run-session -- python3 screen_reader_test.py BIN_DIR
# Exit status 0 passed, 1 failed, 77 skipped (a tool is missing). Every process it starts is ended
# by its process group, whatever happens.
import os
import shutil
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The display checks are the Orca tests' own, which start their servers the same way.
from orca_session import accepts, display_taken, stop_processes

SKIP = 77
NOVEL = ["TITLE=読書", "#START", "丘の上に鐘がある。", "?000", "森へ", "WOODS", "?000", "帰る", "HOME", "?END",
         "#WOODS", "森は静かだ。", "?END", "HOME",
         "#HOME", "家に着いた。", "/"]
FIRST_PAGE = "丘の上に鐘がある。\n \n A: 森へ\n B: 帰る"
SECOND_PAGE = "森は静かだ。"
# The page as a screen reader is told it: its lines, then each choice once.
FIRST_NOTICE = "丘の上に鐘がある。\nA: 森へ\nB: 帰る"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

started = []
describe_bus = lambda: "not yet read"


def start(args, env, log):
    process = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    started.append(process)
    return process


def stop_all():
    stop_processes(started)


class DisplayLost(Exception):
    """KAB could not reach the X server it was given: Xvfbs started at the same moment by other
    tests can race for one display number. The run is tried again on a new server."""


def wait_for(what, probe, timeout=30.0):
    """probe() until it gives something other than None, or fail after timeout seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = probe()
            if found is not None:
                return found
        except (AssertionError, DisplayLost):
            raise
        except Exception as error:  # the tree is still being built: an object went away
            last_error = error
        time.sleep(0.1)
    raise AssertionError("timed out waiting for %s%s" % (what, " (%s)" % last_error if last_error else ""))


def applications(pyatspi):
    """What the accessibility bus holds, for a failure's report."""
    try:
        return ", ".join("%s (pid %d)" % (app.name, app.get_process_id())
                         for app in pyatspi.Registry.getDesktop(0) if app is not None)
    except Exception as error:
        return "unreadable: %s" % error


def start_x_server(log):
    # A display picked here rather than by -displayfd, which counts up from :0 where every other
    # test's server starts at the same moment.
    for number in random.sample(range(100, 900), 40):
        if display_taken(number):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                  stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        started.append(server)
        deadline = time.monotonic() + 15
        while server.poll() is None and time.monotonic() < deadline and not accepts(number):
            time.sleep(0.05)
        if server.poll() is None and accepts(number):
            return ":%d" % number
        if server.poll() is None:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()
    raise AssertionError("no Xvfb could be started")


def main():
    if len(sys.argv) != 2:
        print("usage: screen_reader_test.py BIN_DIR", file=sys.stderr)
        return 2
    bin_dir = os.path.abspath(sys.argv[1])
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("no D-Bus session: run under dbus-run-session", file=sys.stderr)
        return SKIP
    for tool in ("Xvfb",):
        if shutil.which(tool) is None:
            print("skipped: %s is missing" % tool, file=sys.stderr)
            return SKIP
    if not os.access(BUS_LAUNCHER, os.X_OK):
        print("skipped: at-spi2-core is missing", file=sys.stderr)
        return SKIP

    for attempt in range(3):
        work = tempfile.mkdtemp(prefix="kab-atspi-")
        try:
            return run(bin_dir, work)
        except DisplayLost:
            print("the X server went away; again on a new one", file=sys.stderr)
        except AssertionError as error:
            print("FAILED: %s" % error, file=sys.stderr)
            print("on the accessibility bus: %s" % describe_bus(), file=sys.stderr)
            stop_all()
            with open(os.path.join(work, "log.txt"), errors="replace") as text:
                sys.stderr.write(text.read())
            return 1
        finally:
            stop_all()
            del started[:]
            shutil.rmtree(work, ignore_errors=True)
    print("FAILED: no X server stayed up for KAB", file=sys.stderr)
    return 1


def run(bin_dir, work):
    log = open(os.path.join(work, "log.txt"), "w", buffering=1)
    novel_dir = os.path.join(work, "novel")
    runtime = os.path.join(work, "run")
    os.makedirs(novel_dir)
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(novel_dir, "read.txt"), "wb") as source:
        source.write("\r\n".join(NOVEL).encode("cp932") + b"\r\n")
    subprocess.run([os.path.join(bin_dir, "KABMAKER"), "read.txt"], cwd=novel_dir, check=True,
                   stdout=subprocess.DEVNULL)

    env = dict(os.environ)
    env.update({"HOME": os.path.join(work, "home"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "XDG_DATA_HOME": os.path.join(work, "data"), "XDG_RUNTIME_DIR": runtime,
                "SDL_AUDIODRIVER": "dummy", "LC_ALL": "C.UTF-8", "QT_QPA_PLATFORM": "xcb"})
    env.pop("WAYLAND_DISPLAY", None)
    env["DISPLAY"] = start_x_server(log)
    os.environ.update({"DISPLAY": env["DISPLAY"], "XDG_RUNTIME_DIR": runtime})
    start([BUS_LAUNCHER, "--launch-immediately"], env, log)
    # A window manager makes KAB's window the active one, whose focus changes a screen reader is
    # told of; without one, the focus is only checked as far as the names and descriptions go.
    window_manager = shutil.which("openbox")
    if window_manager:
        start([window_manager, "--sm-disable"], env, log)

    try:
        import pyatspi
        from gi.repository import Atspi, GLib
    except ImportError:
        print("skipped: python3-pyatspi is missing", file=sys.stderr)
        return SKIP

    kab_env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    kab = start([os.path.join(bin_dir, "KAB"), "--no-sound", os.path.join(novel_dir, "read.kab")], kab_env, log)

    def application():
        if kab.poll() is not None:
            log.flush()
            with open(os.path.join(work, "log.txt"), errors="replace") as text:
                if "could not connect to display" in text.read():
                    raise DisplayLost()
            raise AssertionError("KAB ended early with %d" % kab.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == kab.pid:
                # Names and texts change under us: read each afresh, as a screen reader told of
                # the change would.
                app.set_cache_mask(Atspi.Cache.NONE)
                return app
        return None

    def walk(node):
        yield node
        for child in node:
            if child is not None:
                yield from walk(child)

    def find(role, name=None):
        app = application()
        if app is None:
            return None
        for node in walk(app):
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        return None

    def press(node):
        # The slot dialog is modal: its press answers only once the dialog is closed, so it is
        # sent from a thread of its own while this one goes on reading.
        threading.Thread(target=lambda: node.queryAction().doAction(0), daemon=True).start()

    failures = []
    global describe_bus
    describe_bus = lambda: applications(pyatspi)

    def expect(what, got, wanted):
        if got != wanted:
            failures.append("%s: got %r, wanted %r" % (what, got, wanted))

    # KAB's start under the sanitizers on a busy machine takes a while.
    open_button = wait_for("the button 開く", lambda: find("push button", "開く"), timeout=90)
    press(open_button)

    slot = wait_for("the slot dialog's first item", lambda: find("radio button", "スロット 1"))
    for item in (2, 3, 4):
        expect("radio item %d" % item, find("radio button", "スロット %d" % item) is not None, True)
    expect("the slot dialog's Ok", find("push button", "Ok") is not None, True)
    expect("the first item checked", slot.getState().contains(pyatspi.STATE_CHECKED), True)
    press(wait_for("Ok", lambda: find("push button", "Ok")))

    def page_text(wanted):
        memo = find("text", "本文")
        if memo is None:
            return None
        text = memo.queryText()
        got = text.getText(0, text.characterCount)
        return got if got == wanted else None

    def notice(wanted):
        node = find("notification")
        return node if node is not None and node.name == wanted else None

    wait_for("the first page in 本文", lambda: page_text(FIRST_PAGE))
    a = wait_for("the button of choice A", lambda: find("push button", "A: 森へ"))
    expect("choice B", find("push button", "B: 帰る") is not None, True)
    # In a status bar, where Orca reads a notification without the word "notification"; not on the
    # focused button too, which would say the page again whenever the focus came to it.
    told = wait_for("the first page in the notice", lambda: notice(FIRST_NOTICE))
    expect("the notice's parent", told.parent.getRoleName(), "status bar")
    expect("A's description", a.description, "")

    # Every focus change from here on, read as a screen reader is told of them: the events are
    # taken from the bus while this script waits.
    focus_changes = []

    def on_focus(event):
        if event.detail1:
            try:
                focus_changes.append("%s (%s)" % (event.source.name, event.source.getRoleName()))
            except Exception:
                focus_changes.append("(gone)")

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    context = GLib.MainContext.default()

    def pumped(probe):
        def pump():
            while context.pending():
                context.iteration(False)
            return probe()
        return pump

    if window_manager:
        wait_for("the focus on A", pumped(lambda: True if a.getState().contains(pyatspi.STATE_FOCUSED) else None))
        del focus_changes[:]
    press(a)
    wait_for("the second page in 本文", pumped(lambda: page_text(SECOND_PAGE)))
    following = wait_for("the button Next", lambda: find("push button", "Next"))
    wait_for("the second page in the notice", lambda: notice(SECOND_PAGE))
    expect("Next's description", following.description, "")
    # The focus goes from the pressed choice to the new page's Next and nowhere else: not through
    # 本文 while the page is built.
    if window_manager:
        try:
            wait_for("the focus on Next", pumped(lambda: True if "Next (push button)" in focus_changes else None))
        except AssertionError:
            pass
        # (The first page's focus on A may be told late, after the press.)
        expect("the focus changes while the page was built",
               [change for change in focus_changes if change != "A (push button)"], ["Next (push button)"])

    kab.send_signal(signal.SIGTERM)
    try:
        expect("KAB's exit status", kab.wait(timeout=20), 0)
    except subprocess.TimeoutExpired:
        failures.append("KAB did not end at SIGTERM")
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    if failures:
        log.flush()
        with open(os.path.join(work, "log.txt")) as text:
            sys.stderr.write(text.read())
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

# A desktop for a screen reader's test: a virtual X server with a window manager, the D-Bus
# session's accessibility bus, a fake speech server, and Orca speaking into it. Every process it
# starts is ended by its process group, the newest first, whatever happens.
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from fake_speech import FakeSpeech

SKIP = 77

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TOOLS = ("Xvfb", "openbox", "orca", "xdotool", "xprop", "xwininfo")


# Orca as its own command starts it, but confined to this test's desktop: the command refuses to
# start while any other Orca of the user runs (on any desktop: another test's, the user's own),
# and with --replace it kills them all. Here it keeps a name of its own (python3), so that no
# other Orca's check sees it either.
ORCA_LAUNCHER = """
import sys
command = sys.argv[1]
sys.argv = ["orca"] + sys.argv[2:]
code = compile(open(command).read(), command, "exec")
space = {"__name__": "orca_command", "__file__": command}
exec(code, space)
space["otherOrcas"] = lambda: []
space["setProcessName"] = lambda name: None
sys.exit(space["main"]())
"""


def missing_tool():
    """The first tool that is not installed, or None."""
    for tool in TOOLS:
        if shutil.which(tool) is None:
            return tool
    if not os.access(BUS_LAUNCHER, os.X_OK):
        return "at-spi2-core"
    return None


def stop_processes(processes):
    """Ends each process group, the newest first (a program before its bus, the bus before the X
    server): TERM, and KILL after 10 s."""
    for process in reversed(processes):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()


def display_taken(number):
    """Whether an X server holds the display: its lock file, or its abstract socket, which servers
    of other file systems' /tmp share with this one and which libxcb tries first."""
    if os.path.exists("/tmp/.X%d-lock" % number):
        return True
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect("\0/tmp/.X11-unix/X%d" % number)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def accepts(number):
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect("/tmp/.X11-unix/X%d" % number)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def wait_until(what, probe, timeout, interval=0.1):
    """probe() until it gives something other than None, or fail after timeout seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = probe()
            if found is not None:
                return found
        except AssertionError:
            raise
        except Exception as error:  # an object of the accessibility tree went away under us
            last_error = error
        time.sleep(interval)
    raise AssertionError("timed out after %gs waiting for %s%s" % (timeout, what, " (%s)" % last_error if last_error else ""))


class Desktop:
    def __init__(self, work):
        self.work = work
        self.started = []
        self.log = open(os.path.join(work, "log.txt"), "w", buffering=1)
        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ)
        self.env.update({"HOME": os.path.join(work, "home"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                         "XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
                         "XDG_RUNTIME_DIR": runtime, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})
        for name in ("WAYLAND_DISPLAY", "NO_AT_BRIDGE", "SPEECHD_ADDRESS"):
            self.env.pop(name, None)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[name], exist_ok=True)
        self.speech = None
        self.orca = None

    def start(self, args, env=None, log=None):
        process = subprocess.Popen(args, env=env or self.env, stdout=log or self.log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.started.append(process)
        return process

    def stop_all(self):
        stop_processes(self.started)
        del self.started[:]
        if self.speech:
            self.speech.close()
        self.log.close()

    def start_x_server(self):
        # A display picked here rather than by -displayfd, which counts up from :0 where every
        # other test's server starts at the same moment. Clients try the display's abstract socket
        # first, which a server started meanwhile on another file system can hold: the screen's
        # width, its own, tells this server from another.
        for number in random.sample(range(100, 900), 40):
            if display_taken(number):
                continue
            width = random.randrange(1025, 1100)
            server = self.start(["Xvfb", ":%d" % number, "-screen", "0", "%dx768x24" % width, "-nolisten", "tcp", "-noreset"])
            deadline = time.monotonic() + 15
            while server.poll() is None and time.monotonic() < deadline and not accepts(number):
                time.sleep(0.05)
            if server.poll() is None and accepts(number) and self.screen_width(":%d" % number) == width:
                self.env["DISPLAY"] = ":%d" % number
                return
            if server.poll() is None:
                os.killpg(server.pid, signal.SIGKILL)
                server.wait()
        raise AssertionError("no Xvfb could be started")

    def screen_width(self, display):
        result = subprocess.run(["xwininfo", "-root"], env=dict(self.env, DISPLAY=display), capture_output=True,
                                text=True, timeout=30)
        found = re.search(r"^\s*Width: (\d+)$", result.stdout, re.M)
        return int(found.group(1)) if result.returncode == 0 and found else None

    def start_all(self):
        """The X server, the window manager, the accessibility bus, the speech server and Orca,
        each waited for."""
        self.start_x_server()
        os.environ.update({"DISPLAY": self.env["DISPLAY"], "XDG_RUNTIME_DIR": self.env["XDG_RUNTIME_DIR"]})
        # A window manager that could not connect (the server, under load, still between its start
        # and its first client) has exited: it is started again rather than waited for in vain.
        manager = [self.start(["openbox", "--sm-disable"])]

        def managed():
            if manager[0].poll() is not None:
                manager[0] = self.start(["openbox", "--sm-disable"])
                return None
            found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   capture_output=True, text=True).stdout.find("window id") >= 0
            return True if found else None
        wait_until("openbox to manage the screen", managed, 20)
        self.start([BUS_LAUNCHER, "--launch-immediately"])
        self.speech = FakeSpeech(os.path.join(self.work, "speech"))
        self.env["SPEECHD_ADDRESS"] = self.speech.address
        prefs = os.path.join(self.work, "orca")
        os.makedirs(prefs)
        mark = self.speech.mark()
        self.orca = self.start([sys.executable, "-c", ORCA_LAUNCHER, shutil.which("orca"), "-u", prefs,
                                "--debug-file", os.path.join(self.work, "orca-debug.txt")],
                               log=open(os.path.join(self.work, "orca.txt"), "w"))
        # Orca's greeting is its first utterance once its speech and its event listeners are up.
        self.speech.wait("its greeting", lambda said: any("Screen reader on" in s for s in said), mark, 60)

    def key(self, *keys):
        """Keys pressed on the active window; "activate:TITLE" makes the window of that title the
        active one first, waiting until the window manager has done so."""
        for key in keys:
            if key.startswith("activate:"):
                pattern = "^%s$" % re.escape(key[len("activate:"):])
                subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern, "windowactivate", "--sync"],
                               env=self.env, check=True, timeout=30)
            else:
                subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=self.env, check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--clearmodifiers", text], env=self.env, check=True)

    def active_window_name(self):
        result = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], env=self.env,
                                capture_output=True, text=True)
        return result.stdout.strip() if result.returncode == 0 else None

    def report(self, stream):
        """The logs, for a failure's report."""
        for name in ("log.txt", "orca.txt"):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                with open(path, errors="replace") as text:
                    stream.write("--- %s\n%s" % (name, text.read()))
        if self.keep_debug_log():
            stream.write("Orca's debug log copied to %s\n" % os.environ["KAB_ORCA_DEBUG_COPY"])

    def keep_debug_log(self):
        """Orca's debug log copied where KAB_ORCA_DEBUG_COPY names, if it does."""
        debug = os.path.join(self.work, "orca-debug.txt")
        keep = os.environ.get("KAB_ORCA_DEBUG_COPY")
        if keep and os.path.exists(debug):
            shutil.copy(debug, keep)
            return True
        return False

    def says(self, phrases, program):
        """A test of what was said: every phrase in it (blanks aside), while program runs."""
        wanted = [squeeze(p) for p in phrases if p]

        def test(said):
            if program.poll() is not None:
                raise AssertionError("%s ended with %d" % (program.args[0], program.returncode))
            heard = squeeze("\n".join(said))
            return all(w in heard for w in wanted)
        return test

    def hear(self, steps, program, timeout):
        """Each step's keys pressed, and what it must bring waited for: steps as orca_route.plan()
        gives them, or with a test of what was said (phrases(program), as says() gives one) in
        place of the phrases. The marks where each step's speech begins."""
        marks = []
        for number, (keys, phrases, what) in enumerate(steps, 1):
            mark = self.speech.mark()
            marks.append(mark)
            self.key(*keys)
            test = phrases(program) if callable(phrases) else self.says(phrases, program)
            said = self.speech.wait("%s, at step %d (%s): %r" % (what, number, " ".join(keys), phrases),
                                    test, mark, timeout)
            print("step %d (%s): %r" % (number, " ".join(keys), said))
        return marks


def squeeze(text):
    return "".join(text.split())


def run_test(body):
    """Runs body(desktop) on a new desktop inside this D-Bus session: the exit status, 77 when a
    tool is missing."""
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("skipped: no D-Bus session: run under dbus-run-session", file=sys.stderr)
        return SKIP
    tool = missing_tool()
    if tool:
        print("skipped: %s is missing (scripts/install-deps.sh --tests)" % tool, file=sys.stderr)
        return SKIP
    try:
        import pyatspi  # noqa: F401  (Orca's own client library)
    except ImportError:
        print("skipped: python3-pyatspi is missing", file=sys.stderr)
        return SKIP
    work = tempfile.mkdtemp(prefix="kab-orca-")
    desktop = Desktop(work)
    try:
        status = body(desktop)
        desktop.stop_all()
        desktop.keep_debug_log()
        if status == SKIP:
            return SKIP
        print("passed")
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error, file=sys.stderr)
        desktop.stop_all()
        desktop.report(sys.stderr)
        return 1
    finally:
        desktop.stop_all()
        shutil.rmtree(work, ignore_errors=True)

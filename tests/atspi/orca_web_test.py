#!/usr/bin/python3
# What Orca says while a reader plays the sample novel in the web reader with the keyboard alone:
# Debian's Chromium with its accessibility on, on the desktop of orca_session (Orca 43, openbox,
# the session's own accessibility bus, a fake speech server). After each key, Orca must have said
# what a listener needs: the prompts' questions, and at every page turn the page's text and its
# choices. What each page holds is read from kabplay --batch playing the same route on a copy of
# the same novel.
#
# Run inside a D-Bus session of its own:
#   dbus-run-session -- python3 orca_web_test.py WEB_DIR BIN_DIR
# WEB_DIR is scripts/build-web.sh's output (with its sample), BIN_DIR the native tree's programs.
# Exit status 0 passed, 1 failed, 77 skipped (a tool or Chromium is missing).
# KAB_CHROMIUM names another Chromium; KAB_ORCA_DEBUG_COPY=FILE keeps Orca's debug log.
import functools
import http.server
import os
import shutil
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orca_session  # noqa: E402
from orca_route import kabplay, plan  # noqa: E402

STEP_TIMEOUT = 60  # seconds for Orca to say what one key brought

# The route as kabplay --batch commands: Ok in the slot dialog and at each prompt, then the pages
# to the story's end.
ROUTE = ["press 1", "ok", "ok", "ok",
         "press 1", "press 2", "press 1", "press 1", "press 1",
         "press 2", "press 1", "press 1", "press 1"]


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript", ".json": "application/json"})

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 3:
        print("usage: orca_web_test.py WEB_DIR BIN_DIR", file=sys.stderr)
        return 2
    web_dir, bin_dir = (os.path.abspath(a) for a in sys.argv[1:])
    return orca_session.run_test(lambda desktop: run(desktop, web_dir, bin_dir))


def run(desktop, web_dir, bin_dir):
    chromium = os.environ.get("KAB_CHROMIUM") or shutil.which("chromium")
    if not chromium:
        print("skipped: chromium is missing (scripts/install-deps.sh --tests)", file=sys.stderr)
        return orca_session.SKIP
    if not os.path.exists(os.path.join(web_dir, "sample", "sample.kab")):
        raise AssertionError("no web reader with its sample in %s (scripts/build-web.sh)" % web_dir)
    expected = os.path.join(desktop.work, "expected")
    shutil.copytree(os.path.join(web_dir, "sample"), expected)
    steps = plan(ROUTE, kabplay(bin_dir, expected, desktop.env, ROUTE), window=False)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        desktop.start_all()
        url = "http://127.0.0.1:%d/index.html?novel=sample/sample.kab" % server.server_address[1]
        # Its accessibility forced on, since Chromium turns it on by itself only for an assistive
        # technology it recognises; off the network, in a new empty profile.
        args = [chromium, "--force-renderer-accessibility", "--user-data-dir=" + os.path.join(desktop.work, "chromium"),
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-quic",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--password-store=basic", "--autoplay-policy=no-user-gesture-required", "--window-size=800,600",
                "--disable-features=Translate,TranslateUI"]
        if os.getuid() == 0:
            args.append("--no-sandbox")  # the sandbox cannot start as root
        # No offer to translate the page, whose bar Orca would read out.
        profile = os.path.join(desktop.work, "chromium", "Default")
        os.makedirs(profile)
        with open(os.path.join(profile, "Preferences"), "w") as preferences:
            preferences.write('{"translate": {"enabled": false}}')
        mark = desktop.speech.mark()
        browser = desktop.start(args + [url], env=dict(desktop.env, SDL_AUDIODRIVER="dummy"))
        # The page gives its first button the focus once the module has started.
        desktop.speech.wait("the button 開く once the page is ready", desktop.says(["開く"], browser), mark, 120)
        desktop.hear(steps, browser, STEP_TIMEOUT)
    finally:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

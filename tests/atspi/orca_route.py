# The sample's route for the tests of what Orca says: kabplay --batch plays it on a copy of the
# novel, and its shows give what each step must be heard saying; plan() turns the route into the
# keys a reader presses in a window (KAB) or in the web reader.
import os
import shutil
import subprocess

def parse_shows(output):
    """kabplay's `show` blocks: dicts of caption, memo (lines), buttons ({number: caption}), dialog
    (caption, comment) or None, picture, focus (a button's number or None)."""
    shows = []
    for block in output.split("\n.\n"):
        lines = block.split("\n")
        if not any(line.startswith("caption: ") for line in lines):
            continue
        show = {"memo": [], "buttons": {}, "dialog": None, "picture": "-", "program": None, "focus": None}
        for line in lines:
            if line.startswith("kabplay: program not started"):
                show["program"] = line.rpartition("/")[2].strip('"')
            elif line.startswith("caption: "):
                show["caption"] = line[len("caption: "):]
            elif line.startswith("|"):
                show["memo"].append(line[1:])
            elif line.startswith("buttons: "):
                for entry in line[len("buttons: "):].split(" "):
                    number, _, caption = entry.partition("=")
                    show["buttons"][int(number)] = caption
            elif line.startswith("dialog: "):
                caption, _, comment = line[len("dialog: "):].partition(" | ")
                show["dialog"] = (caption, comment)
            elif line.startswith("picture: "):
                show["picture"] = line[len("picture: "):]
            elif line.startswith("focus: "):
                focus = line[len("focus: "):]
                show["focus"] = int(focus) if focus.isdigit() else None
        shows.append(show)
    return shows


def kabplay(bin_dir, novel_dir, env, commands):
    """The shows before the first command and after each."""
    script = "show\n" + "".join("%s\nshow\n" % command for command in commands) + "quit\n"
    result = subprocess.run([os.path.join(bin_dir, "kabplay"), "--batch", "--no-sound", "--utf8", "sample.kab"],
                            cwd=novel_dir, env=env, input=script.encode(), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=120)
    if result.returncode != 0:
        raise AssertionError("kabplay failed: %s" % result.stdout.decode(errors="replace"))
    return parse_shows(result.stdout.decode())


def prepare_novel(bin_dir, sample_dir, novel_dir):
    os.makedirs(novel_dir)
    for name in ("sample.txt", "write_note.sh"):
        shutil.copy(os.path.join(sample_dir, name), novel_dir)
    subprocess.run([os.path.join(bin_dir, "kab-make-media"), novel_dir], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(bin_dir, "KABMAKER"), "sample.txt"], cwd=novel_dir, check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, KAB_CONSOLE_ENCODING="utf-8"))


def page_words(show):
    """What a listener must hear of a page: each line with words on it (the choices' lines among
    them)."""
    return [line.strip() for line in show["memo"] if line.strip()]


def plan(route, shows, window=True):
    """The keys of the route and what Orca must say after each: (keys, [phrases], what). window:
    KAB's windows (a picture window that takes the keyboard, a question before a program starts);
    else the web reader, where neither is."""
    steps = []
    before = shows[0]
    on_item = None  # the slot dialog's item that has the focus
    for command, show in zip(route, shows[1:]):
        word, _, argument = command.partition(" ")
        if word == "press":
            caption = before["buttons"][int(argument)]
            if window and before["picture"] != "-":
                # The picture window may have taken the keyboard (the window manager decides
                # whether it is made active): the main window is made the active one again, as
                # the reader would do before choosing.
                steps.append((["activate:" + before["caption"]], [], "the main window made active again"))
            # In a window, a choice's letter; in the browser, where Orca takes letters for its own
            # moves through the page, Tab from A (which has the focus) to the choice, then Enter.
            if len(caption) != 1:
                keys = ["Return"]
            elif window:
                keys = [caption.lower()]
            else:
                keys = ["Tab"] * (ord(caption) - ord("A")) + ["Return"]
            if window and show["program"]:
                # KAB asks before it starts a novel's program, 今回は起動しない first; kabplay --batch
                # left it out.
                steps.append((keys, [show["program"], "今回は起動しない"], "the question whether to start the program"))
                keys = ["Return"]
            if show["dialog"]:
                steps.append((keys, list(show["dialog"]), "the slot dialog and the status of its slot 1"))
            else:
                steps.append((keys, page_words(show), "the page after %s (%s)" % (command, caption)))
        elif word == "slot":
            # From Ok, Right reaches the checked item, slot 1; from an item, Right and Left move the
            # focus and the check.
            item = int(argument)
            keys = ["Right"] * item if on_item is None else ["Right" if item > on_item else "Left"] * abs(item - on_item)
            steps.append((keys, ["スロット %d" % item, show["dialog"][1]], "slot %d and its status" % item))
            on_item = item
        elif word == "ok":
            on_item = None
            if show["dialog"]:
                steps.append((["Return"], [show["dialog"][1]], "the prompt's question"))
            else:
                steps.append((["Return"], page_words(show), "the first page"))
        before = show
    return steps



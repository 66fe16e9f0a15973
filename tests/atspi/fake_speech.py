# A speech server that speaks nothing and writes down what it was asked to say: enough of the
# Speech Synthesis Interface Protocol (SSIP) for a client of speech-dispatcher's (Orca's) to
# connect, set its voice and send text. Each SPEAK, CHAR and KEY is kept, in order, as the text a
# person would have heard (the SSML markup taken off).
#
# A client finds it through SPEECHD_ADDRESS=unix_socket:PATH, which speech-dispatcher's client
# library reads before it would start a real server.
import html
import os
import re
import socket
import threading
import time


class FakeSpeech:
    def __init__(self, path):
        self.path = path
        self.address = "unix_socket:" + path
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._spoken = []  # (monotonic time, text)
        self._next_id = 1
        self._server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._server.bind(path)
        self._server.listen(8)
        threading.Thread(target=self._accept, daemon=True, name="fake speech").start()

    def close(self):
        try:
            self._server.close()
        finally:
            if os.path.exists(self.path):
                os.unlink(self.path)

    def spoken(self, since=0):
        """What was said from the index since on."""
        with self._lock:
            return [text for _, text in self._spoken[since:]]

    def mark(self):
        with self._lock:
            return len(self._spoken)

    def wait(self, what, test, since, timeout):
        """Waits until test(the texts said since the mark since) is true; fails after timeout
        seconds, naming what it waited for and what was said."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                said = [text for _, text in self._spoken[since:]]
                if test(said):
                    return said
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out after %gs waiting for the screen reader to say %s; it said %r"
                                         % (timeout, what, said))
                self._changed.wait(left)

    def _note(self, text):
        with self._lock:
            self._spoken.append((time.monotonic(), text))
            self._changed.notify_all()
            number = self._next_id
            self._next_id += 1
            return number

    def _accept(self):
        while True:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True, name="fake speech client").start()

    def _serve(self, connection):
        buffer = b""
        data = None  # the lines of a SPEAK's text while it is being received

        def send(*lines):
            connection.sendall(b"".join(line.encode("utf-8") + b"\r\n" for line in lines))

        with connection:
            while True:
                while b"\r\n" not in buffer:
                    try:
                        chunk = connection.recv(65536)
                    except OSError:
                        return
                    if not chunk:
                        return
                    buffer += chunk
                raw, buffer = buffer.split(b"\r\n", 1)
                line = raw.decode("utf-8", "replace")
                if data is not None:
                    if line == ".":
                        number = self._note(plain_text("\n".join(data)))
                        data = None
                        send("225-%d" % number, "225 OK MESSAGE QUEUED")
                    else:
                        data.append(line[1:] if line.startswith("..") else line)
                    continue
                words = line.split(" ")
                command = words[0].upper()
                if command == "SPEAK":
                    data = []
                    send("230 OK RECEIVING DATA")
                elif command in ("CHAR", "KEY", "SOUND_ICON"):
                    number = self._note(" ".join(words[1:]))
                    send("225-%d" % number, "225 OK MESSAGE QUEUED")
                elif command == "HISTORY":
                    send("245-1", "245 OK CLIENT ID SENT")
                elif command == "LIST" and len(words) > 1 and words[1].upper() == "OUTPUT_MODULES":
                    send("250-fake", "250 OK MODULE LIST SENT")
                elif command == "LIST" and len(words) > 1 and words[1].upper() == "SYNTHESIS_VOICES":
                    send("249-fake\tja\tnone", "249 OK VOICE LIST SENT")
                elif command == "LIST":
                    send("249-MALE1", "249 OK VOICE LIST SENT")
                elif command == "GET":
                    send("251-0", "251 OK GET RETURNED")
                elif command == "QUIT":
                    send("231 HAPPY HACKING")
                    return
                else:
                    send("200 OK")


def plain_text(ssml):
    """The words of an SSML text: its tags dropped and its entities read."""
    return html.unescape(re.sub(r"<[^>]*>", "", ssml)).strip()

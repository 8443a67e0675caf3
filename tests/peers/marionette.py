"""A minimal Marionette client (standard library only): enough to run a
script in Firefox's chrome context and to ask for a clean quit."""

import json
import socket
import time


class MarionetteError(Exception):
    pass


class Marionette:
    def __init__(self, port, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self._buffer = b""
        self._next_id = 1
        hello = self._read_packet()
        if not isinstance(hello, dict) or hello.get("marionetteProtocol", 0) < 3:
            raise MarionetteError("unexpected greeting: %r" % (hello,))

    def _read_packet(self):
        # Packets are "<decimal length>:<JSON>".
        while b":" not in self._buffer:
            self._recv()
        length, _, rest = self._buffer.partition(b":")
        size = int(length)
        self._buffer = rest
        while len(self._buffer) < size:
            self._recv()
        body, self._buffer = self._buffer[:size], self._buffer[size:]
        return json.loads(body.decode("utf-8"))

    def _recv(self):
        chunk = self._sock.recv(65536)
        if not chunk:
            raise MarionetteError("connection closed")
        self._buffer += chunk

    def command(self, name, params=None):
        message_id = self._next_id
        self._next_id += 1
        body = json.dumps([0, message_id, name, params or {}]).encode("utf-8")
        self._sock.sendall(str(len(body)).encode("ascii") + b":" + body)
        while True:
            reply = self._read_packet()
            if isinstance(reply, list) and len(reply) == 4 and reply[0] == 1 and reply[1] == message_id:
                if reply[2]:
                    raise MarionetteError("%s: %r" % (name, reply[2]))
                return reply[3]

    def start_session(self):
        return self.command("WebDriver:NewSession", {"capabilities": {}})

    def chrome_script(self, script, args=None):
        """Runs an async-capable script in the browser's chrome context; the
        script's return value (a promise is awaited) comes back."""
        self.command("Marionette:SetContext", {"value": "chrome"})
        result = self.command("WebDriver:ExecuteScript", {"script": script, "args": args or []})
        return result.get("value") if isinstance(result, dict) else result

    def quit(self):
        try:
            self.command("Marionette:Quit", {"flags": ["eAttemptQuit"]})
        except MarionetteError:
            # The browser may close the connection before it answers.
            pass
        finally:
            self._sock.close()

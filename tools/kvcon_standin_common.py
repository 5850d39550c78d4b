"""Shared machinery of the stand-in peers of a converter program: starting the
converter, the pipe or loopback-socket connection, a reader that collects what
the converter sends, and scripted steps with bounded waits.

Steps (one per line of a script):
  send:<text>      send the text; \\n, \\r, \\x01 and other Python escapes work
  wait:<regex>     wait until the regex matches what arrived since the last match
  close            close the peer's side of the connection
  sleep:<seconds>  pause
Everything the converter sent is reported, with its exit code and its
standard error, as one JSON object on standard output; with
KVCON_STANDIN_RECEIVED set the raw bytes also go to that file, and with
KVCON_STANDIN_STDERR set the converter's standard error goes to that file.
"""

import argparse
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time


class Connection:
    """The converter process and the peer's end of its connection."""

    def __init__(self, command, transport, timeout, env=None, listener=None):
        """With a listener (a listening socket) the command already names its
        port, as a written worker script does; otherwise "-CS" with a port of
        our own (or "-CP") is added."""
        self.timeout = timeout
        self.received = bytearray()
        self.position = 0
        self.lock = threading.Condition()
        self.closed = False
        self.listener = None
        self.sock = None
        self.stderr = open(os.devnull, "wb")
        self.stderr_file = None
        stderr_path = os.environ.get("KVCON_STANDIN_STDERR")
        if stderr_path:
            self.stderr_file = stderr_path
            self.stderr = open(stderr_path, "wb")
        if transport == "socket":
            self.listener = listener
            if listener is None:
                self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                self.listener.bind(("127.0.0.1", 0))
                self.listener.listen(1)
                port = self.listener.getsockname()[1]
                command = command + ["-CS127.0.0.1", str(port)]
            self.listener.settimeout(timeout)
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=self.stderr, env=env)
            self.sock, _ = self.listener.accept()
            self.sock.settimeout(None)
            source = self._socket_chunks
        else:
            command = command + ["-CP"]
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=self.stderr, env=env)
            source = self._pipe_chunks
        self.reader = threading.Thread(target=self._collect, args=(source,), daemon=True)
        self.reader.start()

    def _socket_chunks(self):
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            yield chunk

    def _pipe_chunks(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return
            yield chunk

    def _collect(self, source):
        for chunk in source():
            with self.lock:
                self.received += chunk
                self.lock.notify_all()
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def send(self, data):
        try:
            if self.sock is not None:
                self.sock.sendall(data)
            else:
                self.process.stdin.write(data)
                self.process.stdin.flush()
        except OSError as error:
            raise RuntimeError("send failed: %s" % error)

    def close(self):
        if self.sock is not None:
            try:
                self.sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        elif self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()

    def wait_for(self, pattern):
        """The match of pattern in what arrived since the last match."""
        regex = re.compile(pattern.encode("latin-1"), re.S)
        deadline = time.monotonic() + self.timeout
        with self.lock:
            while True:
                match = regex.search(self.received, self.position)
                if match:
                    self.position = match.end()
                    return match
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise RuntimeError("no %r in %r" % (pattern, bytes(self.received[self.position:])))
                self.lock.wait(left)

    def finish(self):
        self.close()
        try:
            code = self.process.wait(self.timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self.reader.join(self.timeout)
        if self.sock is not None:
            self.sock.close()
        if self.listener is not None:
            self.listener.close()
        self.stderr.close()
        return code


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def run_step(connection, step):
    if step.startswith("send:"):
        connection.send(unescape(step[5:]))
    elif step.startswith("wait:"):
        connection.wait_for(step[5:])
    elif step == "close":
        connection.close()
    elif step.startswith("sleep:"):
        time.sleep(float(step[6:]))
    elif step:
        raise RuntimeError("unknown step %r" % step)


def report(connection, error):
    code = connection.finish()
    stderr = ""
    if connection.stderr_file:
        with open(connection.stderr_file, "rb") as handle:
            stderr = handle.read().decode("latin-1")
    received_path = os.environ.get("KVCON_STANDIN_RECEIVED")
    if received_path:
        with open(received_path, "wb") as handle:
            handle.write(bytes(connection.received))
    json.dump({"ok": error is None, "error": error or "", "exit": code,
               "received": bytes(connection.received).decode("latin-1"), "stderr": stderr}, sys.stdout)
    sys.stdout.write("\n")
    return 0 if error is None else 1


def run(connection, steps):
    """Runs the steps (a list of texts or a callable taking the connection)."""
    error = None
    try:
        if callable(steps):
            steps(connection)
        else:
            for step in steps:
                run_step(connection, step)
    except RuntimeError as failure:
        error = str(failure)
    return report(connection, error)


def read_script(path):
    with open(path, "r", encoding="latin-1") as handle:
        return [line.rstrip("\n") for line in handle]


def main(other_transport, default_transport, add_arguments, automatic_steps):
    """Command line of a stand-in peer: its own options, the shared ones, and
    the converter's command after "--"; runs the script or the peer's
    automatic steps and reports."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--" + other_transport, action="store_true")
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--script")
    parser.add_argument("--job", action="append", default=[])
    add_arguments(parser)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = [word for word in options.command if word != "--"]
    transport = other_transport if getattr(options, other_transport) else default_transport
    connection = Connection(command, transport, options.timeout)
    steps = read_script(options.script) if options.script else automatic_steps(options)
    return run(connection, steps)

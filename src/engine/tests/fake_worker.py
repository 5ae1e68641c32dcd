"""A stand-in worker for the runner's tests.

It does what its steps say. Steps given on the command line (after "-") run before the request
is read; the steps under the request's "options" -> "steps" run after it. Each step is a JSON
object with one key:
  print: a text line to stdout          raw_hex: bytes to stdout, as hex
  stderr: a text line to stderr         stderr_bytes: that many bytes of "e" lines to stderr
  sleep: seconds                        exit: an exit status
  kill_self: a signal number            output_bytes: write that many bytes to request "output"
  report_request: stdout gets a log line with the request's length and sha256
  spawn_child: a path; a child process writes its pid there and appends a tick line to
               "<path>.ticks" ten times a second until it is killed
  skip_read: true (command line only): never read the request
  pidfile: a path; this process writes its own pid there
"""

import hashlib
import json
import os
import signal
import subprocess
import sys
import time

CHILD = """
import os, sys, time
path = sys.argv[1]
with open(path + ".tmp", "w") as f:
    f.write(str(os.getpid()))
os.rename(path + ".tmp", path)
while True:
    with open(path + ".ticks", "a") as f:
        f.write("t\\n")
    time.sleep(0.1)
"""


def out(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def run(steps, request_text, request):
    for step in steps:
        (key, value), = step.items()
        if key == "print":
            out(value.encode() + b"\n")
        elif key == "raw_hex":
            out(bytes.fromhex(value))
        elif key == "stderr":
            sys.stderr.buffer.write(value.encode() + b"\n")
            sys.stderr.buffer.flush()
        elif key == "stderr_bytes":
            line = b"e" * 1023 + b"\n"
            for _ in range(value // 1024):
                sys.stderr.buffer.write(line)
            sys.stderr.buffer.flush()
        elif key == "sleep":
            time.sleep(value)
        elif key == "exit":
            sys.stdout.flush()
            os._exit(value)
        elif key == "kill_self":
            os.kill(os.getpid(), value)
            time.sleep(5)
        elif key == "output_bytes":
            with open(request["output"], "wb") as f:
                f.write(b"x" * value)
        elif key == "report_request":
            digest = hashlib.sha256(request_text).hexdigest()
            out(json.dumps({"t": "log", "msg": f"{len(request_text)} {digest}"}).encode() + b"\n")
        elif key == "spawn_child":
            subprocess.Popen([sys.executable, "-c", CHILD, value], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elif key == "pidfile":
            with open(value + ".tmp", "w") as f:
                f.write(str(os.getpid()))
            os.rename(value + ".tmp", value)
        elif key == "skip_read":
            pass
        else:
            raise SystemExit(f"unknown step {key}")


def main():
    prelude = [json.loads(arg) for arg in sys.argv[2:]]
    run(prelude, b"", {})
    if any("skip_read" in step for step in prelude):
        return
    request_text = sys.stdin.buffer.read()
    request = json.loads(request_text) if request_text else {}
    run(request.get("options", {}).get("steps", []), request_text, request)


if __name__ == "__main__":
    main()

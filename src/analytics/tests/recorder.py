"""A POST recorder on 127.0.0.1 for the usage-data tests."""

import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Request:
    def __init__(self, path, headers, body):
        self.path, self.headers, self.body = path, headers, body


class Recorder:
    def __init__(self, path="/v1/events"):
        self._lock = threading.Condition()
        self._requests = []
        self._held = False
        self._release = threading.Event()
        recorder = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                with recorder._lock:
                    recorder._requests.append(Request(self.path, dict(self.headers), body))
                    recorder._lock.notify_all()
                    held = recorder._held
                if held:
                    recorder._release.wait()
                    return
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}{path}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def hold_answers(self):
        with self._lock:
            self._held = True

    def requests(self):
        with self._lock:
            return list(self._requests)

    def wait_for(self, n, timeout):
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self._requests) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{len(self._requests)} of {n} requests in {timeout} s")
                self._lock.wait(left)
            return list(self._requests)

    def close(self):
        self._release.set()
        self._server.shutdown()
        self._server.server_close()

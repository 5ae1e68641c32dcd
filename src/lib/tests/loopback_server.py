"""Loopback HTTP(S) servers for the end-to-end tests and the benchmarks: everything the app
downloads or posts comes from 127.0.0.1 on a port picked at run time, never from the network.

Each route is one way a server behaves; setting a route again replaces it, so one server (one
address) can behave differently from one case to the next:
  serve(path, data or file=...)   an exact body with its Content-Length
  serve_unsized(path, data)       no Content-Length, ended by closing the connection
  serve_cut(path, data, declared) declares `declared` bytes, sends `data`, then closes
  serve_paused(path, data, at)    sends `at` bytes, waits at the returned Gate, sends the rest
  never_answer(path)              takes the request and answers nothing while the server runs
  serve_status(path, status)      a status (and an optional body)
  redirect(path, to)              a redirect
  record_posts(path)              records each POST with its body and answers `status`
  never_answer_posts(path)        records each POST with its body and answers nothing
Every request is kept in `requests` with its headers. HTTPS uses a certificate from a CA made at
test time by the `openssl` command (`TestCa`), which the app trusts only through
VRM_TEST_CA_FILE.
"""

import http.server
import os
import shutil
import ssl
import subprocess
import tempfile
import threading


class Gate:
    """A point a response waits at: `reached` is set when it gets there, `open()` lets it go."""

    def __init__(self):
        self.reached = threading.Event()
        self.opened = threading.Event()

    def open(self):
        self.opened.set()


class TestCa:
    """A throw-away CA and a server certificate for 127.0.0.1 (subjectAltName IP:127.0.0.1)."""

    __test__ = False  # not a pytest class

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="keslo-ca-")
        d = self.dir
        with open(os.path.join(d, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self._run(["openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=Keslo Test CA",
                   "-addext", "basicConstraints=critical,CA:TRUE",
                   "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                   "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem"])
        self._run(["openssl", "req", *ec, "-subj", "/CN=127.0.0.1",
                   "-keyout", f"{d}/server.key", "-out", f"{d}/server.csr"])
        self._run(["openssl", "x509", "-req", "-days", "2", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem",
                   "-CAkey", f"{d}/ca.key", "-CAcreateserial", "-extfile", f"{d}/server.ext",
                   "-out", f"{d}/server.pem"])
        self.ca_file = f"{d}/ca.pem"
        self.cert_file = f"{d}/server.pem"
        self.key_file = f"{d}/server.key"

    @staticmethod
    def _run(cmd):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _record(self, body=b""):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()), "body": body}
        with self.server.owner.lock:
            self.server.owner.requests.append(entry)

    def do_GET(self):
        self._record()
        route = self.server.owner.routes.get(self.path)
        if route is None:
            return self._status(404, b"")
        try:
            route(self)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self._record(body)
        route = self.server.owner.post_routes.get(self.path)
        if callable(route):
            return route(self)
        self._status(route if route is not None else 404, b"")

    def _status(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _head(self, length, close=False):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def _send_file(self, path):
        with open(path, "rb") as f:
            self.connection.sendfile(f)


class LoopbackServer:
    def __init__(self, tls=None):
        self.routes = {}
        self.post_routes = {}
        self.requests = []
        self.lock = threading.Lock()  # guards `requests`
        self._gates = []
        self._release = threading.Event()  # set when the server stops: ends every wait
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.owner = self
        self.scheme = "http"
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls.cert_file, tls.key_file)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            self.scheme = "https"
        self.port = self.httpd.server_address[1]
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self._thread.start()

    @property
    def base(self):
        return f"{self.scheme}://127.0.0.1:{self.port}"

    def url(self, path):
        return self.base + path

    def serve(self, path, data=None, file=None):
        def route(h):
            h._head(os.path.getsize(file) if file else len(data))
            if file:
                h._send_file(file)
            else:
                h.wfile.write(data)
        self.routes[path] = route

    def serve_unsized(self, path, data):
        def route(h):
            h._head(None, close=True)
            h.wfile.write(data)
        self.routes[path] = route

    def serve_cut(self, path, data, declared):
        def route(h):
            h._head(declared, close=True)
            h.wfile.write(data)
        self.routes[path] = route

    def serve_paused(self, path, data, at):
        gate = Gate()
        self._gates.append(gate)

        def route(h):
            h._head(len(data))
            h.wfile.write(data[:at])
            gate.reached.set()
            while not gate.opened.wait(0.1):
                if self._release.is_set():
                    return
            h.wfile.write(data[at:])
        self.routes[path] = route
        return gate

    def never_answer(self, path):
        def route(h):
            self._release.wait()
            h.close_connection = True
        self.routes[path] = route

    def serve_status(self, path, status, body=b""):
        self.routes[path] = lambda h: h._status(status, body)

    def redirect(self, path, to, status=302):
        def route(h):
            h.send_response(status)
            h.send_header("Location", to)
            h.send_header("Content-Length", "0")
            h.end_headers()
        self.routes[path] = route

    def record_posts(self, path, status=200):
        self.post_routes[path] = status

    def never_answer_posts(self, path):
        def route(h):
            self._release.wait()
            h.close_connection = True
        self.post_routes[path] = route

    def paths(self):
        with self.lock:
            return [r["path"] for r in self.requests]

    def close(self):
        self._release.set()
        for gate in self._gates:
            gate.open()
        self.httpd.shutdown()
        self.httpd.server_close()

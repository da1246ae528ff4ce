"""A web server of a folder's files on 127.0.0.1, at a port the system picks,
for tests that read files over HTTP. It stops by itself after `lifetime`
seconds, and at the end of a with block.

    with RangeServer(folder) as server:
        url = server.url("scan.img")

How it answers a GET with "Range: bytes=A-B" (or "bytes=A-"):
- "honour": 206 Partial Content with those bytes (cut at the file's end);
- "ignore": 200 with the whole file, as servers without ranges do;
- "short": 206 with one byte less than asked, a connection that ends early.
requests counts the GET requests and sent the bytes of their bodies.
"""
import http.server
import os
import re
import threading
import urllib.parse


class RangeServer:
    def __init__(self, folder, mode="honour", lifetime=120):
        if mode not in ("honour", "ignore", "short"):
            raise ValueError(mode)
        self.folder, self.mode = folder, mode
        self.requests = self.sent = 0
        self._lock = threading.Lock()
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._timer = threading.Timer(lifetime, self._server.shutdown)
        self._timer.daemon = True

    def url(self, name):
        host, port = self._server.server_address[:2]
        return f"http://{host}:{port}/{urllib.parse.quote(name)}"

    def __enter__(self):
        self._thread.start()
        self._timer.start()
        return self

    def __exit__(self, *exception):
        self._timer.cancel()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)

    def _count(self, sent):
        with self._lock:
            self.requests += 1
            self.sent += sent

    def _handler(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True  # headers and body in two sends, without waiting 40 ms for an ACK

            def log_message(self, *arguments):
                pass

            def _path(self):
                name = urllib.parse.unquote(self.path.lstrip("/"))
                path = os.path.join(server.folder, name)
                return path if "/" not in name and os.path.isfile(path) else None

            def do_HEAD(self):
                path = self._path()
                self.send_response(404 if path is None else 200)
                self.send_header("Content-Length", "0" if path is None else str(os.path.getsize(path)))
                self.end_headers()

            def do_GET(self):
                path = self._path()
                if path is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    server._count(0)
                    return
                size = os.path.getsize(path)
                asked = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
                status, first, last = 200, 0, size - 1
                if asked and server.mode != "ignore":
                    status, first = 206, int(asked.group(1))
                    last = min(size - 1, int(asked.group(2))) if asked.group(2) else size - 1
                with open(path, "rb") as file:  # only the bytes sent
                    file.seek(first)
                    part = file.read(max(0, last + 1 - first))
                if server.mode == "short":
                    part = part[:-1]
                self.send_response(status)
                if status == 206:
                    self.send_header("Content-Range", f"bytes {first}-{first + len(part) - 1}/{size}")
                self.send_header("Content-Length", str(len(part)))
                server._count(len(part))  # before the answer, which the client may act on at once
                self.end_headers()
                self.wfile.write(part)

        return Handler

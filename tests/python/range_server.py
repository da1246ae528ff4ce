"""A web server of a folder's files on 127.0.0.1, at a port the system picks,
for tests that read files over HTTP. It stops by itself after `lifetime`
seconds, and at the end of a with block.

    with RangeServer(folder) as server:
        url = server.url("scan.img")

How it answers a GET with "Range: bytes=A-B" (or "bytes=A-"):
- "honour": 206 Partial Content with those bytes (cut at the file's end);
- "ignore": 200 with the whole file, as servers without ranges do;
- "short": 206 with one byte less than asked, a connection that ends early;
- "other range": 206 with the bytes and Content-Range of the range one further on;
- "truncated": 206 whose Content-Length is the range's, but the connection
  closes one byte before its end;
- "error": 500 Internal Server Error;
- "reset": the connection closed without an answer;
- "stall": no answer until the server stops (a server that hangs).
With fail_on=N only the N-th GET (counted from 1) is answered by the mode,
the others as "honour". Every answer carries an ETag of the file's size and
modification time, so a file changed between requests shows in its ETag.
requests counts the GET requests and sent the bytes of their bodies; ranges
lists the (first, last) byte asked for of each ranged GET.
"""
import http.server
import os
import re
import threading
import urllib.parse


class RangeServer:
    MODES = ("honour", "ignore", "short", "other range", "truncated", "error", "reset", "stall")

    def __init__(self, folder, mode="honour", lifetime=120, fail_on=None):
        if mode not in self.MODES:
            raise ValueError(mode)
        self.folder, self.mode, self.fail_on = folder, mode, fail_on
        self.requests = self.sent = 0
        self.ranges = []
        self._stopped = threading.Event()
        self._lock = threading.Lock()
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        self._server.daemon_threads = True
        # A client that drops a connection it does not want the rest of (a whole file it did not ask for) is no error.
        self._server.handle_error = lambda request, address: None
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._timer = threading.Timer(lifetime, self._stop_by_itself)
        self._timer.daemon = True

    def url(self, name):
        host, port = self._server.server_address[:2]
        return f"http://{host}:{port}/{urllib.parse.quote(name)}"

    def __enter__(self):
        self._thread.start()
        self._timer.start()
        return self

    def __exit__(self, *exception):
        self._stopped.set()
        self._timer.cancel()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)

    def _stop_by_itself(self):
        self._stopped.set()
        self._server.shutdown()

    def _count(self, sent):
        with self._lock:
            self.requests += 1
            self.sent += sent
            return self.requests

    def _mode_of(self, request):
        return self.mode if self.fail_on is None or request == self.fail_on else "honour"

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

            def _etag(self, path):
                info = os.stat(path)
                return f'"{info.st_size:x}-{info.st_mtime_ns:x}"'

            def do_HEAD(self):
                path = self._path()
                self.send_response(404 if path is None else 200)
                self.send_header("Content-Length", "0" if path is None else str(os.path.getsize(path)))
                if path is not None:
                    self.send_header("ETag", self._etag(path))
                self.end_headers()

            def do_GET(self):
                path = self._path()
                if path is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    server._count(0)
                    return
                size, etag = os.path.getsize(path), self._etag(path)
                asked = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
                status, first, last = 200, 0, size - 1
                with server._lock:
                    request = server.requests + 1
                mode = server._mode_of(request)
                if asked:
                    with server._lock:
                        server.ranges.append((int(asked.group(1)), int(asked.group(2) or size - 1)))
                if mode in ("reset", "stall"):
                    server._count(0)
                    if mode == "stall":
                        server._stopped.wait()
                    self.close_connection = True
                    return
                if mode == "error":
                    server._count(0)
                    self.send_response(500)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if asked and mode != "ignore":
                    status, first = 206, int(asked.group(1))
                    last = min(size - 1, int(asked.group(2))) if asked.group(2) else size - 1
                claimed = (first, last)
                if mode == "other range":
                    first, last = first + 1, min(size - 1, last + 1)
                    claimed = (first, last)
                with open(path, "rb") as file:  # only the bytes sent
                    file.seek(first)
                    part = file.read(max(0, last + 1 - first))
                if mode == "short":
                    part = part[:-1]
                    claimed = (claimed[0], claimed[0] + len(part) - 1)
                length = len(part)
                if mode == "truncated":
                    part = part[:-1]
                self.send_response(status)
                if status == 206:
                    self.send_header("Content-Range", f"bytes {claimed[0]}-{claimed[1]}/{size}")
                self.send_header("Content-Length", str(length))
                self.send_header("ETag", etag)
                server._count(len(part))  # before the answer, which the client may act on at once
                self.end_headers()
                self.wfile.write(part)
                if mode == "truncated":
                    self.close_connection = True

        return Handler

#!/usr/bin/python3
"""Stand-in for the maker's web site, for the request tests.

Serves plain HTTP and HTTPS (with the given certificate) on 127.0.0.1 and prints "<plain> <tls>" ports.
Each POST is appended as one JSON line to <dir>/requests.jsonl; the answer comes from
<dir>/response.json: {"status", "body" (text), "charset", "gzip", "delay" (seconds), "headers",
"drip" (seconds between the body's bytes, each sent on its own)}.
"""
import gzip
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            with open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps({
                    "scheme": self.server.scheme,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body.decode("latin-1"),
                }) + "\n")
        try:
            with open(os.path.join(folder, "response.json"), encoding="utf-8") as f:
                reply = json.load(f)
        except FileNotFoundError:
            reply = {}
        time.sleep(reply.get("delay", 0))
        charset = reply.get("charset", "utf-8")
        payload = reply.get("body", "").encode(charset or "utf-8")
        if reply.get("gzip"):
            payload = gzip.compress(payload)
        try:
            self.send_response(reply.get("status", 200))
            ctype = "text/plain"
            if charset:
                ctype += "; charset=" + charset
            self.send_header("Content-Type", ctype)
            if reply.get("gzip"):
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if reply.get("drip"):
                for i in range(len(payload)):
                    self.wfile.write(payload[i:i + 1])
                    self.wfile.flush()
                    time.sleep(reply["drip"])
            else:
                self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def serve(scheme, context=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.scheme = scheme
    server.daemon_threads = True
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
plain = serve("http")
secure = serve("https", context)
print(plain, secure, flush=True)
sys.stdin.read()  # ends when the test closes our input

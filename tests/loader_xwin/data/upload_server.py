#!/usr/bin/env python3
"""A stand-in for the log-upload service, for the report worker's tests.

Serves one behaviour (--mode) on 127.0.0.1 over TLS with the given certificate (or plain HTTP with
--plain), prints "port N" once it listens, and records into --record:
  connections   the number of TCP connections accepted so far
  request.txt   the last request: "POST /upload", "expect <value or none>", then one line per
                form part in order ("part <name> - <value>" or "file <name> <file name> <size>")
  upload.zip    the last request's file part
Modes: ok (200 "OK"), big (200 with a 10 MiB answer), status500, redirect302, silent (reads the
request, records it and never answers), held (reads the request, records it and answers 200 "OK"
once a file "release" is in the record folder, or after 60 s).
"""
import argparse
import email.parser
import email.policy
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
lock = threading.Lock()
connections = 0


def write_atomic(name, data):
    path = os.path.join(args.record, name)
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int(handler.rfile.readline().strip().split(b";")[0], 16)
            if size == 0:
                handler.rfile.readline()
                return body
            body += handler.rfile.read(size)
            handler.rfile.readline()
    return handler.rfile.read(int(handler.headers.get("Content-Length", "0")))


def describe(handler, body):
    lines = ["%s %s" % (handler.command, handler.path),
             "expect %s" % handler.headers.get("Expect", "none")]
    head = ("Content-Type: %s\r\n\r\n" % handler.headers.get("Content-Type", "")).encode()
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    upload = None
    if message.is_multipart():
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            payload = part.get_payload(decode=True) or b""
            filename = part.get_filename()
            if filename is not None:
                lines.append("file %s %s %d" % (name, filename, len(payload)))
                upload = payload
            else:
                lines.append("part %s - %s" % (name, payload.decode("utf-8", "replace")))
    return "\n".join(lines) + "\n", upload


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def do_POST(self):
        body = read_body(self)
        text, upload = describe(self, body)
        if upload is not None:
            write_atomic("upload.zip", upload)
        write_atomic("request.txt", text.encode())
        if args.mode == "silent":
            time.sleep(120)
            return
        if args.mode == "held":
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(args.record, "release")) and time.monotonic() < deadline:
                time.sleep(0.02)
        if args.mode == "status500":
            self.answer(500, b"broken")
        elif args.mode == "redirect302":
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:%d/other" % self.server.server_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif args.mode == "big":
            self.answer(200, b"x" * (10 * 1024 * 1024))
        else:
            self.answer(200, b"OK")

    def answer(self, status, data):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    context = None

    def get_request(self):
        global connections
        request = self.socket.accept()
        with lock:
            connections += 1
            write_atomic("connections", str(connections).encode())
        return request

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        self.RequestHandlerClass(request, client_address, self)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--record", required=True)
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()
    write_atomic("connections", b"0")
    server = Server(("127.0.0.1", 0), Handler)
    if not args.plain:
        server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.context.load_cert_chain(args.cert, args.key)
    print("port %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

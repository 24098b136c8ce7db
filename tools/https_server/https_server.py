#!/usr/bin/env python3
"""A local HTTPS server for tests, demos and benchmarks of the launcher's downloads.

    https_server.py --certificate server.pem --key server.key [--files FOLDER]
                    [--host 127.0.0.1] [--port 0] [--exit-with-stdin] [--verbose]

Once it listens it prints the port number and a line feed on standard output, then serves until it
is killed (or, with --exit-with-stdin, until its standard input reaches its end, so that it never
outlives the process that started it through a pipe). make_certificates.sh makes a certificate
authority and a server certificate to go with it.

HTTP/1.1 with keep-alive; every response but 1xx, 204 and 304 carries Content-Length. Paths:

  /files/NAME                the file NAME below --files (404 when it is missing); takes send,
                             stall_at, stall and reset_at as /generated does, a longer send
                             going on with the pattern of seed 0 after the file's end
  /status/CODE               an empty response with that status; ?location=URL adds a Location
                             header (for redirects), ?body=TEXT gives it a body
  /generated/SIZE            SIZE bytes of a fixed pseudo-random pattern, streamed and never held
                             in memory whatever SIZE is; options, all counted in body bytes:
                               seed=N            another pattern (default 0)
                               status=CODE       another status (default 200)
                               send=N            send N bytes in place of SIZE, still declaring
                                                 SIZE: fewer stops the body in the middle and
                                                 closes the connection, more sends a body longer
                                                 than its Content-Length
                               stall_at=N&stall=SECONDS
                                                 sleep SECONDS after the first N bytes
                               reset_at=N        reset the connection (TCP RST) after N bytes
                               drip=N&every=SECONDS
                                                 send the body N bytes at a time, SECONDS apart
                               drip_head=SECONDS send the status line and headers one byte at a
                                                 time, SECONDS apart
                               undeclared=1      send no Content-Length: the body ends when the
                                                 connection closes
  /generated-sha256/SIZE     the SHA-256 digest of /generated/SIZE as 64 lower-case hexadecimal
                             digits (?seed=N as above)
  /echo-headers              the request line and headers as the body
  /connection                a text that differs for each TCP connection (to see connection reuse)

Only the Python standard library is used.
"""

import argparse
import hashlib
import http.server
import itertools
import os
import random
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

PATTERN_BYTES = 1 << 20
_patterns = {}
_patterns_lock = threading.Lock()
_connection_numbers = itertools.count(1)


def pattern(seed):
    """The block that generated bodies repeat: PATTERN_BYTES pseudo-random bytes."""
    with _patterns_lock:
        block = _patterns.get(seed)
        if block is None:
            block = random.Random(seed).randbytes(PATTERN_BYTES)
            _patterns[seed] = block
        return block


def generated_chunks(seed, start, end):
    """The generated body's bytes from offset start up to end, as views of the pattern."""
    block = memoryview(pattern(seed))
    offset = start
    while offset < end:
        inside = offset % PATTERN_BYTES
        count = min(PATTERN_BYTES - inside, end - offset)
        yield block[inside:inside + count]
        offset += count


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LauncherTestServer/1"

    def setup(self):
        super().setup()
        self.connection_name = "%d-%d" % (next(_connection_numbers), self.client_address[1])

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {name: values[-1] for name, values in urllib.parse.parse_qs(url.query).items()}
        parts = url.path.split("/", 2)[1:]
        route = parts[0] if parts else ""
        rest = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        try:
            if route == "files":
                self.serve_file(rest, query)
            elif route == "status":
                self.serve_status(int(rest), query)
            elif route == "generated":
                self.serve_generated(int(rest), query)
            elif route == "generated-sha256":
                self.serve_generated_digest(int(rest), int(query.get("seed", 0)))
            elif route == "echo-headers":
                self.send_body(200, (self.requestline + "\r\n" + str(self.headers)).encode())
            elif route == "connection":
                self.send_body(200, self.connection_name.encode())
            else:
                self.send_body(404, b"unknown path\n")
        except ValueError as error:
            self.send_body(400, ("bad request: %s\n" % error).encode())

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status >= 200 and status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status >= 200 and status not in (204, 304):
            self.wfile.write(body)

    def serve_file(self, name, query):
        root = self.server.files
        if root is None:
            self.send_body(404, b"no files folder\n")
            return
        path = os.path.realpath(os.path.join(root, name))
        if os.path.commonpath([root, path]) != root or not os.path.isfile(path):
            self.send_body(404, b"no such file\n")
            return
        with open(path, "rb") as file:
            size = os.fstat(file.fileno()).st_size

            def chunks(start, end):
                file.seek(min(start, size))
                offset = start
                while offset < min(end, size):
                    chunk = file.read(min(PATTERN_BYTES, min(end, size) - offset))
                    if not chunk:
                        return
                    yield chunk
                    offset += len(chunk)
                if end > size:
                    yield from generated_chunks(0, max(start, size), end)

            self.send_with_faults(200, size, chunks, query)

    def serve_status(self, status, query):
        if not 100 <= status <= 999:
            raise ValueError("status out of range")
        headers = []
        if "location" in query:
            headers.append(("Location", query["location"]))
        self.send_body(status, query.get("body", "").encode(), headers)

    def serve_generated(self, size, query):
        seed = int(query.get("seed", 0))
        status = int(query.get("status", 200))
        self.send_with_faults(status, size, lambda start, end: generated_chunks(seed, start, end), query)

    def send_with_faults(self, status, size, chunks, query):
        """Sends a body of SIZE declared bytes, taken from chunks(start, end), with the faults that
        the query asks for (send, stall_at and stall, reset_at, drip and every, drip_head)."""
        send = int(query.get("send", size))
        stall_at = int(query.get("stall_at", -1))
        stall = float(query.get("stall", 0))
        reset_at = int(query.get("reset_at", -1))
        drip = int(query.get("drip", 0))
        every = float(query.get("every", 0))

        if "drip_head" in query:
            head = ("%s %d %s\r\nContent-Length: %d\r\n\r\n"
                    % (self.protocol_version, status, self.responses.get(status, ("",))[0], size)).encode()
            for index in range(len(head)):
                self.wfile.write(head[index:index + 1])
                self.wfile.flush()
                time.sleep(float(query["drip_head"]))
        else:
            self.send_response(status)
            if "undeclared" in query:
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()

        def write(chunk):
            if not drip:
                self.wfile.write(chunk)
                return
            for start in range(0, len(chunk), drip):
                self.wfile.write(chunk[start:start + drip])
                self.wfile.flush()
                time.sleep(every)

        # Cut points, in order: where to sleep, where to reset, where to stop.
        offset = 0
        for cut, action in sorted([(stall_at, "stall"), (reset_at, "reset"), (send, "stop")]):
            if cut < 0:
                continue
            for chunk in chunks(offset, max(offset, cut)):
                write(chunk)
            offset = max(offset, cut)
            if action == "stall":
                time.sleep(stall)
            elif action == "reset":
                self.reset_connection()
                return
            else:
                break
        if send != size:
            # The peer cannot tell where this response ends: no other may follow it.
            self.close_connection = True

    def serve_generated_digest(self, size, seed):
        digest = hashlib.sha256()
        for chunk in generated_chunks(seed, 0, size):
            digest.update(chunk)
        self.send_body(200, digest.hexdigest().encode())

    def reset_connection(self):
        # A zero linger time makes close() send a reset instead of the orderly end.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        raw = socket.socket(fileno=self.connection.detach())
        raw.close()
        self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context, files, verbose):
        super().__init__(address, Handler)
        self.context = context
        self.files = files
        self.verbose = verbose

    def finish_request(self, request, client_address):
        # The TLS handshake happens on the connection's own thread, so that a client that never
        # completes it holds up nobody else.
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            super().finish_request(request, client_address)
        finally:
            self.shutdown_request(request)

    def shutdown_request(self, request):
        try:
            super().shutdown_request(request)
        except (OSError, ValueError):
            pass

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Local HTTPS server for the launcher's tests.")
    parser.add_argument("--certificate", required=True, help="server certificate chain (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--files", help="folder served below /files/")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port (the default)")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="exit once standard input reaches its end")
    parser.add_argument("--verbose", action="store_true", help="log requests and errors on stderr")
    arguments = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(arguments.certificate, arguments.key)
    files = os.path.realpath(arguments.files) if arguments.files else None

    server = Server((arguments.host, arguments.port), context, files, arguments.verbose)
    if arguments.exit_with_stdin:
        def exit_at_end_of_input():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=exit_at_end_of_input, daemon=True).start()

    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

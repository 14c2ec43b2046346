#!/usr/bin/env python3
"""A scripted HTTP server on 127.0.0.1 for the tests of the suite's HTTP clients.

It binds the port given with "--port" (for a server on a fixed port, such as
the "wpad" host's 80 in a network namespace of the test's own), else one the
system picks, and prints it on the first line of standard output. Commands come as one JSON object a line on standard input and each is
answered with one JSON line on standard output:

  {"cmd": "script", "rules": [...]}   replace the reply rules   -> {"ok": true}
  {"cmd": "requests"}                 the requests received     -> {"requests": [...]}
  {"cmd": "reset"}                    forget requests and rules -> {"ok": true}

The end of standard input stops the server.

A request takes the first rule that matches it ("method", "path" exact with its
query, "prefix") and still has uses ("times", unlimited when absent). A rule
answers with "status" (200) and "reason", "headers" ([name, value] pairs, in
order), a body from "body" (text), "body_b64" or "body_file" (read per
request), and may "drop" the connection without a reply, send only the first
"truncate" bytes of the body under the full Content-Length, leave out the
Content-Length ("no_length", the body then ends with the connection), send
the body in chunks of "chunked" bytes (Transfer-Encoding: chunked), or wait
"delay" seconds before the reply and "body_delay" seconds before the body. A
"trickle" of [n, seconds] writes the body n bytes at a time with that pause
before each piece. A rule with "forward" (a port of 127.0.0.1) makes the server
a proxy: it sends the request on to that port, the target's path and query
taken from the absolute form a client gives a proxy ("GET http://host/path"),
and relays the answer with its status, headers and body. A rule may also
"stop_listening" (the server takes no connection any more once it has this
request, and answers it after), "stall" (record the request when its headers
are in, then neither read its body nor answer while the server runs), or send
"raw" text as the whole answer and close.
Without a matching rule the answer is 404 with an empty body.

Each request is recorded before it is answered: method, target, version, the
header pairs in order, the body in base64, "form" (urllib.parse.parse_qsl of a
form body), "json" (json.loads of a body that parses) and "query"
(parse_qsl of the query).
"""

import base64
import http.client
import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.requests = []

    def take_rule(self, method, target, stalling=False):
        with self.lock:
            for rule in self.rules:
                if bool(rule.get("stall")) != stalling:
                    continue
                if "method" in rule and rule["method"] != method:
                    continue
                if "path" in rule and rule["path"] != target:
                    continue
                if "prefix" in rule and not target.startswith(rule["prefix"]):
                    continue
                uses = rule.get("times")
                if uses is not None:
                    if uses <= 0:
                        continue
                    rule["times"] = uses - 1
                return rule
        return None

    def peek_stall(self, method, target):
        return self.take_rule(method, target, stalling=True)


STATE = State()
# A server built on this one (update_server.py) answers what no rule matches:
# a function of the handler and the body that returns a rule, or None.
FALLBACK = []


def describe(handler, body):
    record = {
        "method": handler.command,
        "target": handler.path,
        "version": handler.request_version,
        "headers": [[name, value] for name, value in handler.headers.items()],
        "body_b64": base64.b64encode(body).decode("ascii"),
    }
    query = urllib.parse.urlsplit(handler.path).query
    record["query"] = urllib.parse.parse_qsl(query, keep_blank_values=True)
    content_type = handler.headers.get("Content-Type", "")
    if content_type.startswith("application/x-www-form-urlencoded"):
        record["form"] = urllib.parse.parse_qsl(body.decode("utf-8", "replace"),
                                                keep_blank_values=True)
    try:
        record["json"] = json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        pass
    return record


def rule_body(rule):
    if "body_b64" in rule:
        return base64.b64decode(rule["body_b64"])
    if "body_file" in rule:
        with open(rule["body_file"], "rb") as source:
            return source.read()
    return rule.get("body", "").encode("utf-8")


HOP_HEADERS = {"connection", "keep-alive", "proxy-connection", "proxy-authorization",
               "transfer-encoding", "content-length"}


def forwarded(handler, body, port):
    """The answer of 127.0.0.1:port to the request, as a rule."""
    parts = urllib.parse.urlsplit(handler.path)
    path = (parts.path or "/") + ("?" + parts.query if parts.query else "")
    headers = {name: value for name, value in handler.headers.items()
               if name.lower() not in HOP_HEADERS}
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        connection.request(handler.command, path, body=body or None, headers=headers)
        reply = connection.getresponse()
        payload = reply.read()
    except OSError:
        return {"status": 502}
    finally:
        connection.close()
    return {"status": reply.status, "reason": reply.reason,
            "headers": [[n, v] for n, v in reply.getheaders() if n.lower() not in HOP_HEADERS],
            "body_b64": base64.b64encode(payload).decode("ascii")}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Replies go out as written: Nagle's algorithm would hold a reply's body
    # for the client's delayed acknowledgement on a kept connection.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def handle_any(self):
        rule = STATE.peek_stall(self.command, self.path)
        if rule is not None:
            with STATE.lock:
                STATE.requests.append(describe(self, b""))
            threading.Event().wait()
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        with STATE.lock:
            STATE.requests.append(describe(self, body))
        rule = STATE.take_rule(self.command, self.path)
        if rule is None and FALLBACK:
            rule = FALLBACK[0](self, body)
        rule = rule or {"status": 404}
        time.sleep(rule.get("delay", 0))
        if rule.get("stop_listening"):
            self.server.shutdown()
            self.server.socket.close()
        if "forward" in rule:
            rule = forwarded(self, body, rule["forward"])
        if "raw" in rule:
            self.wfile.write(rule["raw"].encode("latin-1"))
            self.close_connection = True
            return
        if rule.get("drop"):
            self.close_connection = True
            return
        payload = rule_body(rule)
        status = rule.get("status", 200)
        reason = rule.get("reason", self.responses.get(status, ("Unknown",))[0])
        head = [f"HTTP/1.1 {status} {reason}"]
        for name, value in rule.get("headers", []):
            head.append(f"{name}: {value}")
        closing = rule.get("no_length") or "truncate" in rule
        chunked = rule.get("chunked")
        if chunked:
            head.append("Transfer-Encoding: chunked")
        elif not rule.get("no_length"):
            head.append(f"Content-Length: {len(payload)}")
        if closing:
            head.append("Connection: close")
        self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
        self.wfile.flush()
        time.sleep(rule.get("body_delay", 0))
        if "truncate" in rule:
            payload = payload[: rule["truncate"]]
        if self.command != "HEAD":
            pieces = [payload]
            if chunked:
                pieces = [payload[i : i + chunked] for i in range(0, len(payload), chunked)]
            elif "trickle" in rule:
                size = max(1, rule["trickle"][0])
                pieces = [payload[i : i + size] for i in range(0, len(payload), size)]
            for piece in pieces:
                if "trickle" in rule:
                    time.sleep(rule["trickle"][1])
                if chunked:
                    piece = f"{len(piece):x}\r\n".encode("latin-1") + piece + b"\r\n"
                try:
                    self.wfile.write(piece)
                    self.wfile.flush()
                except OSError:
                    self.close_connection = True
                    return
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        self.close_connection = bool(closing)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up early (a test of aborts) is no error here.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def answer(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main(commands=None):
    """Runs the server; `commands` maps further command names to functions of
    the command that return the answer."""
    port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
    server = Server(("127.0.0.1", port), Handler)
    # A short poll, so that a rule's stop_listening ends the listening soon.
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                     daemon=True).start()
    answer({"port": server.server_address[1]})
    for line in sys.stdin:
        command = json.loads(line)
        kind = command.get("cmd")
        if kind == "script":
            with STATE.lock:
                STATE.rules = command.get("rules", [])
            answer({"ok": True})
        elif kind == "requests":
            with STATE.lock:
                answer({"requests": list(STATE.requests)})
        elif kind == "reset":
            with STATE.lock:
                STATE.rules = []
                STATE.requests = []
            if commands and "reset" in commands:
                commands["reset"](command)
            answer({"ok": True})
        elif commands and kind in commands:
            answer(commands[kind](command))
        else:
            answer({"error": f"unknown command {kind}"})
    server.shutdown()


if __name__ == "__main__":
    main()

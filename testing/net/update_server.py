#!/usr/bin/env python3
"""The simulated update server: the loopback HTTP server (loopback_http_server.py,
its commands and reply rules) that also answers the update server's QNL
exchange on POST "/qnl" where no rule matches.

Requests come as a SOAP envelope (text/xml) or as a DIME message
(application/dime) whose first record is the envelope and whose others are
attachments; the operation is read from its "fungrp", "opcode" and the first
parameter's "value". Replies are DIME messages: the SOAP reply, then the
attachments.

  03/09 (the matrix request, value = the phone's platform version): the first
        matrix entry whose "version" occurs in the value (compared lower-cased)
        answers: 30/90, operation status "00" (or the entry's "status" and
        "message"), the parameter "Matrix_File" = its "names" joined by ";"
        and one attachment per text of "files". An entry with "no_parameters"
        answers with an empty parameter list. Without a matching entry the
        status is "02".
  02/04 and 02/07 (the session and the failure log upload, value = the file
        name): the attachment is kept as an upload; the reply 04/54 or 20/70
        names the file received in the parameter "logfile". A reply set with
        "upload_reply" answers every upload instead: its "fungrp", "opcode",
        "status", "message" and "logfile" (each the usual one when absent).

GET "/suite/latest?version=<installed>" (the update service of the suite's own
programs): the newest version set with the command "suite", as a JSON object
("name", "version", "text", "kind", "size_mb", "priority"); 404 while none is set.

POST "/NewSoftwareCheck" (the maker's local web service asking for a phone,
the body its request text): the first software entry whose "match" occurs in
the request text answers "<model>;TRUE;;true;0" ("FALSE" for an entry
without "new"); without a matching entry ";FALSE;Unknown phone;false;3".

Further commands:
  {"cmd": "suite", "latest": {...}}      the suite's newest version -> {"ok": true}
  {"cmd": "matrices", "matrices": [...]}  replace the matrix entries -> {"ok": true}
  {"cmd": "software", "phones": [...]}    replace the software entries, each
                                          {"match": ..., "model": ..., "new": bool}
  {"cmd": "upload_reply", "reply": {...}} the reply to every upload (null: the
                                          usual one) -> {"ok": true}
  {"cmd": "uploads"}                      the logs received -> {"uploads": [...]},
                                          each {"kind": "session" or "failure",
                                          "name": ..., "text_b64": ...}
  {"cmd": "reset"} also forgets the matrix, software and suite entries, the
  uploads and the upload reply.
"""

import base64
import html
import json
import os
import re
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_http_server as loopback  # noqa: E402

ENVELOPE_URI = "http://schemas.xmlsoap.org/soap/envelope/"
LOCK = threading.Lock()
MATRICES = []
UPLOADS = []
SUITE = {}
SOFTWARE = []
UPLOAD_REPLY = {}


def pad(data):
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def dime_message(records):
    """records: (tnf, id, type, data) tuples of bytes."""
    out = b""
    for i, (tnf, rid, rtype, data) in enumerate(records):
        flags = 1 << 3
        if i == 0:
            flags |= 0x04
        if i == len(records) - 1:
            flags |= 0x02
        out += struct.pack(">BBHHHI", flags, tnf << 4, 0, len(rid), len(rtype), len(data))
        out += pad(rid) + pad(rtype) + pad(data)
    return out


def dime_records(message):
    records = []
    at = 0
    chunking = False
    while at + 12 <= len(message):
        flags, tnf, options, id_length, type_length, length = struct.unpack(
            ">BBHHHI", message[at:at + 12])
        at += 12
        fields = []
        for size in (options, id_length, type_length, length):
            fields.append(message[at:at + size])
            at += size + (4 - size % 4) % 4
        if chunking:
            records[-1][2] += fields[3]
        else:
            records.append([fields[1], fields[2], fields[3]])
        chunking = bool(flags & 0x01)
        if flags & 0x02:
            break
    return records


def element(text, name):
    found = re.search(r"<(?:[\w-]+:)?%s(?:\s[^>]*)?>(.*?)</(?:[\w-]+:)?%s>" % (name, name), text,
                      re.S)
    return html.unescape(found.group(1)) if found else ""


def escape(text):
    return html.escape(text, quote=True)


def envelope(group, opcode, status, message, parameters):
    items = "".join(f"<parameter><name>{escape(n)}</name><value>{escape(v)}</value></parameter>"
                    for n, v in parameters)
    return (f'<?xml version="1.0" encoding="UTF-8"?>'
            f'<SOAP-ENV:Envelope xmlns:SOAP-ENV="{ENVELOPE_URI}"><SOAP-ENV:Body>'
            f"<qnlmessage><qnloperation><fungrp>{group}</fungrp><opcode>{opcode}</opcode>"
            f"<operationstatus>{status}</operationstatus><message>{escape(message)}</message>"
            f"<parameterlist>{items}</parameterlist></qnloperation></qnlmessage>"
            f"</SOAP-ENV:Body></SOAP-ENV:Envelope>").encode("utf-8")


def dime_reply(soap, attachments=()):
    records = [(2, b"", ENVELOPE_URI.encode("ascii"), soap)]
    for i, data in enumerate(attachments):
        records.append((1, f"uuid:attachment-{i}".encode("ascii"), b"text/xml", data))
    return {
        "status": 200,
        "headers": [["Content-Type", "application/dime"]],
        "body_b64": base64.b64encode(dime_message(records)).decode("ascii"),
    }


def matrix_reply(version):
    with LOCK:
        entries = list(MATRICES)
    for entry in entries:
        if entry.get("version", "").lower() not in version.lower():
            continue
        status = entry.get("status", "00")
        if status not in ("00", "0") or entry.get("no_parameters"):
            return dime_reply(envelope("30", "90", status, entry.get("message", ""), []))
        names = ";".join(entry.get("names", []))
        files = [text.encode("utf-8") for text in entry.get("files", [])]
        return dime_reply(envelope("30", "90", "00", "OK", [("Matrix_File", names)]), files)
    return dime_reply(envelope("30", "90", "02", "No phone found", []))


def upload_reply(opcode, name, attachments):
    kind = "session" if opcode == "04" else "failure"
    data = attachments[0] if attachments else b""
    with LOCK:
        UPLOADS.append({"kind": kind, "name": name,
                        "text_b64": base64.b64encode(data).decode("ascii")})
        scripted = dict(UPLOAD_REPLY)
    group, reply = ("04", "54") if opcode == "04" else ("20", "70")
    return dime_reply(envelope(scripted.get("fungrp", group), scripted.get("opcode", reply),
                               scripted.get("status", "00"), scripted.get("message", "OK"),
                               [("logfile", scripted.get("logfile", name))]))


def answer_suite(handler):
    with LOCK:
        latest = dict(SUITE)
    if not latest:
        return {"status": 404}
    return {"status": 200, "headers": [["Content-Type", "application/json"]],
            "body": json.dumps(latest)}


def answer_qnl(handler, body):
    if handler.command == "GET" and handler.path.split("?")[0] == "/suite/latest":
        return answer_suite(handler)
    if handler.command != "POST" or handler.path != "/qnl":
        return None
    attachments = []
    soap = body
    if "application/dime" in handler.headers.get("Content-Type", ""):
        records = dime_records(body)
        if not records:
            return {"status": 400}
        soap = records[0][2]
        attachments = [record[2] for record in records[1:]]
    text = soap.decode("utf-8", "replace")
    group, opcode, value = element(text, "fungrp"), element(text, "opcode"), element(text, "value")
    if (group, opcode) == ("03", "09"):
        return matrix_reply(value)
    if group == "02" and opcode in ("04", "07"):
        return upload_reply(opcode, value, attachments)
    return dime_reply(envelope(group, opcode, "08", "Unknown operation", []))


def software_reply(handler, body):
    if handler.command != "POST" or handler.path != "/NewSoftwareCheck":
        return None
    request = body.decode("latin-1")
    with LOCK:
        entries = list(SOFTWARE)
    answer = ";FALSE;Unknown phone;false;3"
    for entry in entries:
        if entry.get("match", "") in request:
            flag = "TRUE" if entry.get("new") else "FALSE"
            answer = f"{entry.get('model', '')};{flag};;true;0"
            break
    return {"status": 200, "body": answer}


def answer_request(handler, body):
    return answer_qnl(handler, body) or software_reply(handler, body)


def set_software(command):
    with LOCK:
        SOFTWARE[:] = command.get("phones", [])
    return {"ok": True}


def set_matrices(command):
    with LOCK:
        MATRICES[:] = command.get("matrices", [])
    return {"ok": True}


def set_suite(command):
    with LOCK:
        SUITE.clear()
        SUITE.update(command.get("latest") or {})
    return {"ok": True}


def set_upload_reply(command):
    with LOCK:
        UPLOAD_REPLY.clear()
        UPLOAD_REPLY.update(command.get("reply") or {})
    return {"ok": True}


def reset(_command):
    with LOCK:
        UPLOAD_REPLY.clear()
        MATRICES[:] = []
        UPLOADS[:] = []
        SUITE.clear()
        SOFTWARE[:] = []


def uploads(_command):
    with LOCK:
        return {"uploads": list(UPLOADS)}


if __name__ == "__main__":
    loopback.FALLBACK.append(answer_request)
    loopback.main({"matrices": set_matrices, "software": set_software, "uploads": uploads,
                   "reset": reset, "suite": set_suite, "upload_reply": set_upload_reply})

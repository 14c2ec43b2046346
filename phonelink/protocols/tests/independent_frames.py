#!/usr/bin/env python3
"""Frames of the phone link's packet protocols, written independently of the
library from the wire formats alone (struct packing, a table-driven CRC of
our own), for the decoders to accept or refuse.

Prints one case per line:
  decode <decoder> accept <frame hex> <reply strings joined by ","; "-" for none>
  decode <decoder> reject <frame hex> <error code>
  encode <protocol> <opcode hex> <payload hex or "-"> <frame hex>
The decoders of sequence-tagged protocols are expected to have just sent
a request with tag 0xABC (legacy platform), sequence 0 (Linux-Java) or
command 0x68 to mailbox 1 (ETM).
The TI boot ROM's replies are decoded as "odmi" (ident replies, expected
"chip,ident flag,ident word") and "odm<chip>" (">c" replies after an ident
reply of that chip, 2 an unknown one; expected the fields as odm_summary
writes them).
"""

import random
import struct

R4V_TAG = 0xABC
VANT_SEQUENCE = 0
ETM_COMMAND, ETM_MAILBOX = 0x68, 1


def hexs(data):
    return "".join("%02X" % b for b in data) or "-"


def strings(data, head="RESP_ACK"):
    return ",".join([head] + ["%02X" % b for b in data])


def emit(*fields):
    print(" ".join(fields))


# --- SCI ------------------------------------------------------------------
def sci_frame(kind, status, data, checksum=True, length=None):
    body = struct.pack(">BBHH", 0xAA, kind, status, len(data) if length is None else length) + data
    if checksum:
        body += struct.pack(">H", sum(body[2:]) & 0xFFFF)
    return body


# --- CRC-16/X-25, reflected 0x1021, table driven ----------------------------
def make_crc_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
        table.append(crc)
    return table


CRC_TABLE = make_crc_table()


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc = (crc >> 8) ^ CRC_TABLE[(crc ^ b) & 0xFF]
    return crc ^ 0xFFFF


def main():
    rng = random.Random(20240611)
    assert crc16_x25(b"123456789") == 0x906E

    for _ in range(40):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
        with_sum = rng.random() < 0.5
        emit("decode", "sci", "accept", hexs(sci_frame(0xB2, 0, data, with_sum)), strings(data))
        emit("decode", "cdma", "accept", hexs(sci_frame(0xB2, 0, data, with_sum)), strings(data))
        framed = sci_frame(0xB2, 0, data, True)
        bad = framed[:-1] + bytes([framed[-1] ^ 0x01])
        emit("decode", "sci", "reject", hexs(bad), "2")
        emit("decode", "cdma", "reject", hexs(bad), "2")
        emit("decode", "sci", "reject", hexs(sci_frame(0xB2, 0, data, False, len(data) + 1)), "9000")
        emit("decode", "sci", "reject", hexs(framed[: rng.randrange(0, 6)]), "9000")
        emit("encode", "sci1", "0", hexs(data) or "-",
             hexs(struct.pack(">BBHH", 0xAA, 0xB0, 0x1100, len(data)) + data +
                  struct.pack(">H", (0x11 + (len(data) >> 8) + (len(data) & 0xFF) + sum(data)) & 0xFFFF)))
    emit("decode", "sci", "accept", hexs(sci_frame(0xB1, 0, b"")), "ACK")
    emit("decode", "sci", "accept", hexs(sci_frame(0xB0, 0, b"")), "TWB_ACK")
    emit("decode", "sci", "reject", hexs(sci_frame(0xB1, 9, b"")), "9")

    # --- legacy platform ----------------------------------------------------
    for _ in range(40):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
        header = 0x80000000 | (R4V_TAG << 16) | (8 << 12) | rng.randrange(0x1000)
        reply = struct.pack(">IHH", header, len(data), 0) + data
        emit("decode", "r4v", "accept", hexs(reply), strings(data))
        emit("decode", "r4v", "reject", hexs(struct.pack(">IHH", header, len(data) + 1, 0) + data), "9000")
        emit("decode", "r4v", "reject", hexs(reply[: rng.randrange(0, 6)]), "9000")
        opcode = rng.randrange(0x1000)
        emit("encode", "r4v", "%X" % opcode, hexs(data) or "-",
             hexs(struct.pack(">IHH", (R4V_TAG << 16) | opcode, len(data), 0) + data))
    failing = 0x80000000 | (R4V_TAG << 16) | (5 << 12)
    emit("decode", "r4v", "reject", hexs(struct.pack(">IHH", failing, 0, 0)), "3005")

    # --- Linux-Java platform ------------------------------------------------
    for _ in range(40):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
        status = rng.choice([6, 8])
        reply = struct.pack(">BBHBBHI", 0x80, VANT_SEQUENCE, 0, 0, status, 0, len(data)) + data
        emit("decode", "vant", "accept", hexs(reply), strings(data))
        emit("decode", "vant", "reject", hexs(reply[: rng.randrange(0, 12)]), "9000")
        longer = struct.pack(">BBHBBHI", 0x80, VANT_SEQUENCE, 0, 0, status, 0, len(data) + 5) + data
        emit("decode", "vant", "reject", hexs(longer), "9000")
        opcode = rng.randrange(0x10000)
        emit("encode", "vant", "%X" % opcode, hexs(data) or "-",
             hexs(struct.pack(">BBHHHI", 0, VANT_SEQUENCE, opcode, 0, 0, len(data)) + data))

    # --- ETM ----------------------------------------------------------------
    def stuff(data):
        out = bytearray()
        for b in data:
            if b in (0x02, 0x10):
                out.append(0x10)
            out.append(b)
        return bytes(out)

    def etm_reply(status, data, spoil=0):
        body = bytes([ETM_MAILBOX, status, ETM_COMMAND]) + data
        checksum = 0
        for b in body:
            checksum ^= b
        return b"\x02\x14" + stuff(body + bytes([checksum ^ spoil])) + b"\x02"

    for _ in range(40):
        data = bytes(rng.choice([0x02, 0x10, rng.randrange(256)]) for _ in range(rng.randrange(0, 30)))
        good = etm_reply(0, data)
        emit("decode", "etm", "accept", hexs(good), strings(data))
        emit("decode", "etm", "reject", hexs(etm_reply(0, data, spoil=0x40)), "4")
        emit("decode", "etm", "reject", hexs(good[:-1]), "4")
        emit("decode", "etm", "reject", hexs(good[:4] + b"\x10\x41" + good[4:]), "4")
        emit("encode", "etm", "%X" % ETM_COMMAND, hexs(data) or "-",
             hexs(b"\x02\x14" + stuff(bytes([ETM_MAILBOX, ETM_COMMAND]) + data +
                                      bytes([ETM_MAILBOX ^ ETM_COMMAND ^ xor(data)])) + b"\x02"))
    emit("decode", "etm", "reject", hexs(etm_reply(57, b"")), "14057")

    # --- DIAG ---------------------------------------------------------------
    def hdlc(frame):
        out = bytearray()
        for b in frame:
            if b in (0x7E, 0x7D):
                out += bytes([0x7D, b ^ 0x20])
            else:
                out.append(b)
        return bytes(out) + b"\x7E"

    emit("encode", "diag", "0C", "-", "0C143A7E")
    for _ in range(40):
        data = bytes(rng.choice([0x7E, 0x7D, rng.randrange(256)]) for _ in range(rng.randrange(0, 40)))
        code = rng.choice([0x00, 0x0C, 0x26, 0x7E])
        frame = bytes([code]) + data
        crc = crc16_x25(frame)
        good = hdlc(frame + struct.pack("<H", crc))
        emit("decode", "diag", "accept", hexs(good), hexs(data))
        emit("decode", "diag", "reject", hexs(hdlc(frame + struct.pack("<H", crc ^ 0x0100))), "91")
        emit("decode", "diag", "reject", hexs(good[:-1]), "4")
        emit("decode", "diag", "reject", hexs(good[:1] + b"\x7D\x41" + good[1:]), "4")
        sub = struct.pack("<BBH", 0x4B, 0x13, 0x0004) + data
        crc = crc16_x25(sub)
        emit("decode", "diag", "accept", hexs(hdlc(sub + struct.pack("<H", crc))), hexs(data))

    # --- TI boot ROM replies ------------------------------------------------
    def noise():
        return bytes(rng.choice([0x00, 0x3C, 0x63, 0x69, 0xFF]) for _ in range(rng.randrange(0, 4)))

    for chip, (ident_length, _, short) in ODM_CHIPS.items():
        for _ in range(20):
            block = bytes(16) if rng.random() < 0.3 else random_bytes(rng, 16)
            word = rng.randrange(0x10000)
            reply = b">i" + struct.pack("<H", word) + block + random_bytes(rng, short)
            assert len(reply) == ident_length
            flag = 0 if block == bytes(16) else 1
            emit("decode", "odmi", "accept", hexs(noise() + reply), "%d,%d,%04X" % (chip, flag, word))
            emit("decode", "odmi", "reject", hexs(reply + b"\x00"), "1792")
            emit("decode", "odmi", "reject", hexs(reply[:-1]), "1792")
            emit("decode", "odmi", "reject", hexs(b"<" + reply[1:]), "512")

    for chip in ODM_CHIPS:
        for _ in range(20):
            body = random_bytes(rng, rng.randrange(0, 600))
            if rng.random() < 0.3:
                body = b"\xBB\xBB\xAA\xAA" + body
            reply, fields, summary = odm_cblock(rng, chip, body)
            lead = noise()
            emit("decode", "odm%d" % chip, "accept", hexs(lead + reply), summary)
            emit("decode", "odm%d" % chip, "accept", hexs(lead + reply + random_bytes(rng, 3)), summary)
            emit("decode", "odm%d" % chip, "reject", hexs(reply[:-1]), "768")
            emit("decode", "odm%d" % chip, "reject", hexs(reply[: rng.randrange(1, len(reply))]), "768")
            # A total shorter than the fixed fields it covers.
            short_total = rng.randrange(0, fields)
            spoiled = reply[:2] + struct.pack("<H", short_total) + reply[4:]
            emit("decode", "odm%d" % chip, "reject", hexs(spoiled), "768")
        reply, _, _ = odm_cblock(rng, chip, b"")
        emit("decode", "odm2", "reject", hexs(reply), "1536")


ODM_CHIPS = {0: (36, 24, 16), 1: (28, 16, 8)}


def random_bytes(rng, count):
    return bytes(rng.randrange(256) for _ in range(count))


def odm_cblock(rng, chip, body):
    """A ">c" reply of the chip, its fixed length after the marker, and its summary."""
    _, long_length, short_length = ODM_CHIPS[chip]
    blocks = [random_bytes(rng, size) for size in (264, 264, 256, 256, long_length, short_length)]
    last = random_bytes(rng, 256)
    fields = 1312 + long_length + short_length
    first, second = rng.randrange(256), rng.randrange(256)
    words = [rng.randrange(1 << 32) for _ in range(3)]
    reply = (b">c" + struct.pack("<HBB", fields + len(body), first, second) + struct.pack(">III", *words) +
             b"".join(blocks) + body + last)
    marker = 1 if body[:4] == b"\xBB\xBB\xAA\xAA" else 0
    summary = ("%04X,%02X,%02X,%08X,%08X,%08X," % (fields + len(body), first, second, *words) +
               ",".join("%02X%02X" % (b[0], b[-1]) for b in blocks + [last]) +
               ",%d,%d" % (marker, len(body)))
    return reply, fields, summary


def xor(data):
    value = 0
    for b in data:
        value ^= b
    return value


if __name__ == "__main__":
    main()

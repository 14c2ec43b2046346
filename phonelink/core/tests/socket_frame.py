# An encoder of the socket endpoints' frames written apart from the core,
# for its tests: each argument "endpoint:control:size" prints one frame in
# hexadecimal, its payload the bytes (i * 7 + 3) mod 256.
import struct
import sys

for case in sys.argv[1:]:
    endpoint, control, size = (int(part) for part in case.split(":"))
    payload = bytes((i * 7 + 3) & 0xFF for i in range(size))
    frame = struct.pack(">BBH", endpoint, control, len(payload)) + payload
    print(frame.hex(), flush=True)

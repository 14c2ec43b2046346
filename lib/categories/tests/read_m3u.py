#!/usr/bin/env python3
"""Reads an M3U playlist as other players do and prints the full path of
each entry in order, one per line: lines starting with "#" are skipped,
relative paths are taken from the playlist's folder. Fails when the file
has a byte-order mark or a line that does not end with CR LF."""

import os
import sys


def main():
    with open(sys.argv[1], "rb") as stream:
        data = stream.read()
    if data.startswith(b"\xef\xbb\xbf"):
        sys.exit("a byte-order mark")
    if data and not data.endswith(b"\r\n"):
        sys.exit("the last line has no CR LF")
    folder = os.path.dirname(os.path.abspath(sys.argv[1]))
    for line in data.decode("utf-8").split("\r\n")[:-1]:
        if "\n" in line or "\r" in line:
            sys.exit("a line end other than CR LF")
        if line and not line.startswith("#"):
            print(os.path.normpath(os.path.join(folder, line)))


if __name__ == "__main__":
    main()

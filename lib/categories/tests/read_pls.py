#!/usr/bin/env python3
"""Reads a PLS file as other programs do, with Python's own INI parser, and
prints its entries in order, one per line. Fails when the file is not a
well-formed PLS playlist."""

import configparser
import sys


def main():
    parser = configparser.ConfigParser(interpolation=None)
    with open(sys.argv[1], encoding="utf-8", newline="") as stream:
        text = stream.read()
    if text.startswith("\ufeff") or "\r\n" not in text:
        sys.exit("not a PLS file with CR LF lines and no byte-order mark")
    parser.read_string(text)
    section = parser["Playlist"]
    count = int(section["NumberOfEntries"])
    if section["Version"] != "2":
        sys.exit("unknown version")
    for number in range(1, count + 1):
        print(section["File%d" % number])


if __name__ == "__main__":
    main()

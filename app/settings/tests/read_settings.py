#!/usr/bin/env python3
"""Prints a user-settings file as an independent reader sees it.

Line 1: "declaration<TAB><version><TAB><encoding>".
Line 2: "section<TAB><name of the element below userSettings>".
Then one line per setting element: its name, its serializeAs, then for a
"String" setting the value's text and for an "Xml" one "ns:<xsi uri>|<xsd
uri>" and one field per string entry. Exits 1 when the file is not
well-formed XML or not of the settings shape.
"""

import re
import sys
import xml.etree.ElementTree as ET


def main():
    path = sys.argv[1]
    raw = open(path, "rb").read()
    match = re.match(rb'<\?xml version="([^"]*)" encoding="([^"]*)"\?>', raw)
    if not match:
        print("no declaration", file=sys.stderr)
        return 1
    print("declaration\t%s\t%s" % (match.group(1).decode(), match.group(2).decode()))
    namespaces = {}
    for event, item in ET.iterparse(path, events=("start-ns",)):
        namespaces.setdefault(item[0], item[1])
    root = ET.parse(path).getroot()
    if root.tag != "configuration":
        return 1
    user = root.find("userSettings")
    if user is None or len(user) != 1:
        return 1
    section = user[0]
    print("section\t%s" % section.tag)
    for setting in section.findall("setting"):
        kind = setting.get("serializeAs", "")
        fields = [setting.get("name", ""), kind]
        value = setting.find("value")
        if kind == "Xml":
            fields.append("ns:%s|%s" % (namespaces.get("xsi", ""), namespaces.get("xsd", "")))
            array = value.find("ArrayOfString") if value is not None else None
            if array is not None:
                fields.extend(entry.text or "" for entry in array.findall("string"))
        else:
            fields.append((value.text or "") if value is not None else "")
        print("\t".join(fields))
    return 0


if __name__ == "__main__":
    sys.exit(main())

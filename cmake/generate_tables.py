#!/usr/bin/env python3
"""Generates a COM server's records and database tables from its table files.

A server describes, once, in one or more table files: the enumerations and
records of its type library (the structs its clients compile against), the
tables of its database (the exact column lines of each CREATE TABLE), its
indexes, and which record field each column carries. This script reads the
files together, checks them (names, types, field paths, columns) and writes,
into the build tree, below <out>/<folder>:

  <Name>Records.h            the enumerations and records, in file order
  <Name>RecordDescriptors.cpp  the record descriptors that stand in for the
                             type library (platform/com/record_info.h), and
                             <Name>RecordDescriptors() listing them
  <Name>Columns.h            one column map per table bound to a record, and
                             one per map block (lib/common/TableColumns.h)
  <Name>Tables.h             k<Name>Tables (each table's name, CREATE TABLE
                             statement and column names, in file order) and
                             k<Name>Indexes (each CREATE INDEX IF NOT EXISTS)

Table file format (one item per line; '#' starts a comment; items begin in
the first column, their lines are indented):

  enum <Name>                         an enumeration of 32-bit values
      <Member> <value>                named <Name>_<Member>
  record <Name> <GUID>                a record, its fields in layout order
      <field> <type> [flag]           type: BSTR, LONG, DATE, an enumeration
                                      or an earlier record (nested); flag: a
                                      LONG written "1" or "0"
  columns <Group> [record=<Record>]   column lines that several tables share
      <column line> [-> <field path>]
  table <Name> [record=<Record>] [map=<name>]
      <column line> [-> <field path>] a column line as the file keeps it,
                                      from its "[" to its end (spaces count)
      columns <Group> [-> <field>]    the group's lines, its fields nested in
                                      <field> of the table's record
  map <name> <table> <Record> [elsewhere]
      <column> <field path>           a column map of its own, in its order;
                                      elsewhere: the table is described in
                                      another store's files, so its columns
                                      are taken as given
  index <Name> <table>                CREATE INDEX ... ON [<table>](
      <line>                          one line per column, as the file keeps it
  index <Name> <table> (<columns>)    CREATE INDEX ... ON [<table>](<columns>)

A table bound to a record gets the map k<Table>Columns (its name without
the leading "t"), or the name given by map=: the columns that name a field,
in the table's order. A field path names a field of the record, through
nested records with dots (stRecurrence.Daily.lOption). A column's form
follows its field: BSTR text, DATE date, LONG or an enumeration number, a
LONG marked flag a flag.
"""

import argparse
import os
import re
import sys


class TableError(Exception):
    pass


SCALARS = {
    # type: (VARTYPE, column form)
    "BSTR": ("VT_BSTR", "Text"),
    "LONG": ("VT_I4", "Number"),
    "DATE": ("VT_DATE", "Date"),
}
GUID_RE = re.compile(r"^([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})$")
NAME_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
COLUMN_RE = re.compile(r"^\[([^\]]+)\]")


class Enum:
    def __init__(self, name, where):
        self.name, self.where, self.members = name, where, []


class Field:
    def __init__(self, name, type_name, flag, where):
        self.name, self.type, self.flag, self.where = name, type_name, flag, where


class Record:
    def __init__(self, name, guid, where):
        self.name, self.guid, self.where, self.fields = name, guid, where, []

    def field(self, name):
        for field in self.fields:
            if field.name == name:
                return field
        return None


class Column:
    def __init__(self, line, path, where):
        match = COLUMN_RE.match(line)
        if not match:
            raise TableError(f"{where}: a column line begins with its bracketed name")
        self.name, self.line, self.path, self.where = match.group(1), line, path, where


class Group:
    """A table or a shared group of column lines."""

    def __init__(self, name, options, where):
        self.name, self.where = name, where
        self.record = options.pop("record", None)
        self.map_name = options.pop("map", None)
        if options:
            raise TableError(f"{where}: unknown option {sorted(options)}")
        self.items = []  # Column, or (group name, field path or None, where)


class Map:
    def __init__(self, name, table, record, elsewhere, where):
        self.name, self.table, self.record, self.where, self.pairs = name, table, record, where, []
        self.elsewhere = elsewhere


class Index:
    def __init__(self, name, table, inline, where):
        self.name, self.table, self.inline, self.where, self.lines = name, table, inline, where, []


class Model:
    def __init__(self):
        self.enums, self.records, self.groups, self.tables = {}, {}, {}, {}
        self.order = []  # enums and records in file order
        self.maps, self.indexes = [], []
        self.names = set()

    def claim(self, name, where):
        if name in self.names:
            raise TableError(f"{where}: {name} is given twice")
        self.names.add(name)


def split_options(tokens):
    options = {}
    for token in tokens:
        key, sep, value = token.partition("=")
        if not sep:
            raise TableError(f"option {token} has no value")
        options[key] = value
    return options


def column_item(text, where):
    line, sep, path = text.partition("->")
    return line.strip(), (path.strip() or None) if sep else None


def read_table(model, path):
    current = None
    for number, raw in enumerate(open(path, encoding="utf-8"), start=1):
        text = raw.split("#", 1)[0].rstrip()
        if not text.strip():
            continue
        where = f"{path}:{number}"
        if raw[0] in " \t":
            if current is None:
                raise TableError(f"{where}: an indented line outside an item")
            read_line(model, current, text.strip(), where)
            continue
        tokens = text.split()
        keyword, args = tokens[0], tokens[1:]
        if keyword == "enum" and len(args) == 1:
            current = Enum(args[0], where)
            model.claim(current.name, where)
            model.enums[current.name] = current
            model.order.append(current)
        elif keyword == "record" and len(args) == 2:
            if not GUID_RE.match(args[1]):
                raise TableError(f"{where}: {args[1]} is no GUID")
            current = Record(args[0], args[1], where)
            model.claim(current.name, where)
            model.records[current.name] = current
            model.order.append(current)
        elif keyword in ("columns", "table") and args:
            try:
                current = Group(args[0], split_options(args[1:]), where)
            except TableError as error:
                raise TableError(f"{where}: {error}")
            model.claim(current.name, where)
            (model.groups if keyword == "columns" else model.tables)[current.name] = current
        elif keyword == "map" and (len(args) == 3 or (len(args) == 4 and args[3] == "elsewhere")):
            current = Map(args[0], args[1], args[2], len(args) == 4, where)
            model.claim(current.name, where)
            model.maps.append(current)
        elif keyword == "index" and len(args) >= 2:
            inline = text.split(None, 3)[3] if len(args) > 2 else None
            if inline is not None and not (inline.startswith("(") and inline.endswith(")")):
                raise TableError(f"{where}: the columns of an index on one line are in parentheses")
            current = Index(args[0], args[1], inline, where)
            model.claim(current.name, where)
            model.indexes.append(current)
        else:
            raise TableError(f"{where}: unknown line {text.strip()!r}")


def read_line(model, current, text, where):
    if isinstance(current, Enum):
        parts = text.split()
        if len(parts) != 2 or not NAME_RE.match(parts[0]) or not re.match(r"^-?\d+$", parts[1]):
            raise TableError(f"{where}: an enumeration member is a name and a number")
        current.members.append((parts[0], int(parts[1])))
    elif isinstance(current, Record):
        parts = text.split()
        if len(parts) not in (2, 3) or (len(parts) == 3 and parts[2] != "flag"):
            raise TableError(f"{where}: a field is a name, a type and perhaps flag")
        if current.field(parts[0]):
            raise TableError(f"{where}: field {parts[0]} is given twice")
        current.fields.append(Field(parts[0], parts[1], len(parts) == 3, where))
    elif isinstance(current, Group):
        if text.startswith("columns "):
            name, path = column_item(text[len("columns "):], where)
            current.items.append((name, path, where))
        else:
            line, path = column_item(text, where)
            current.items.append(Column(line, path, where))
    elif isinstance(current, Map):
        parts = text.split()
        if len(parts) != 2:
            raise TableError(f"{where}: a map line is a column and a field path")
        current.pairs.append((parts[0], parts[1], where))
    else:
        current.lines.append(text)


# ---------------------------------------------------------------- checking


def check(model):
    known = set()
    for item in model.order:
        if isinstance(item, Record):
            for field in item.fields:
                if field.type not in SCALARS and field.type not in model.enums and field.type not in known:
                    raise TableError(f"{field.where}: unknown type {field.type} (a nested record comes first)")
                if field.flag and field.type != "LONG":
                    raise TableError(f"{field.where}: only a LONG is a flag")
            known.add(item.name)
    for group in list(model.groups.values()) + list(model.tables.values()):
        if group.record and group.record not in model.records:
            raise TableError(f"{group.where}: unknown record {group.record}")
    for table in model.tables.values():
        names = [column.name for column, _ in expand(model, table)]
        if len(set(names)) != len(names):
            raise TableError(f"{table.where}: a column is given twice")
        if table.map_name and not table.record:
            raise TableError(f"{table.where}: map= needs record=")
        if table.record:
            model.claim(map_name(table), table.where)
    for column_map in model.maps:
        if column_map.elsewhere == (column_map.table in model.tables):
            raise TableError(f"{column_map.where}: table {column_map.table} is "
                             + ("described here, not elsewhere" if column_map.elsewhere else "unknown"))
        if column_map.record not in model.records:
            raise TableError(f"{column_map.where}: unknown record {column_map.record}")
    for index in model.indexes:
        if index.table not in model.tables:
            raise TableError(f"{index.where}: unknown table {index.table}")
        if (index.inline is None) == (not index.lines):
            raise TableError(f"{index.where}: an index has its columns on its line or below it")


def expand(model, group, prefix="", record=None, seen=()):
    """The (column, field path or None) of a group, its included groups expanded."""
    record = record or group.record
    for item in group.items:
        if isinstance(item, Column):
            path = (prefix + item.path) if item.path and record else item.path
            if item.path and not record:
                raise TableError(f"{item.where}: a field path needs record=")
            yield item, path
            continue
        name, path, where = item
        if name not in model.groups or name in seen:
            raise TableError(f"{where}: unknown or circular group {name}")
        included = model.groups[name]
        if path:
            nested = resolve(model, record, path, where) if record else None
            if nested is None or nested.type not in model.records:
                raise TableError(f"{where}: {path} is no nested record of {record}")
            if included.record and included.record != nested.type:
                raise TableError(f"{where}: group {name} is of {included.record}, not {nested.type}")
            yield from expand(model, included, prefix + path + ".", nested.type, seen + (name,))
        else:
            for column, _ in expand(model, included, "", None, seen + (name,)):
                yield column, None


def resolve(model, record_name, path, where):
    """The field a dotted path names, starting at a record."""
    record = model.records[record_name]
    parts = path.split(".")
    for i, part in enumerate(parts):
        field = record.field(part)
        if field is None:
            raise TableError(f"{where}: {record.name} has no field {part}")
        if i + 1 < len(parts):
            if field.type not in model.records:
                raise TableError(f"{where}: {record.name}.{part} is no record")
            record = model.records[field.type]
    return field


def leaf_form(model, field, where):
    if field.type in model.records:
        raise TableError(f"{where}: {field.name} is a whole record, not one value")
    if field.flag:
        return "Flag"
    return SCALARS.get(field.type, ("VT_I4", "Number"))[1]


def map_name(table):
    return table.map_name or "k" + re.sub(r"^t(?=[A-Z])", "", table.name) + "Columns"


# ---------------------------------------------------------------- emitting


def u16(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def guid_of(text):
    a, b, c, d, e = GUID_RE.match(text).groups()
    return f"MakeGuid(0x{a.upper()}, 0x{b.upper()}, 0x{c.upper()}, 0x{d.upper()}, 0x{e.upper()})"


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = "\n".join(lines) + "\n"
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return  # unchanged: keep the time stamp so nothing rebuilds
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def note(tables):
    return f"// Generated from {', '.join(tables)} by cmake/generate_tables.py; do not edit."


def emit_records(model, name, folder, out, tables):
    h = [note(tables), "#pragma once", "",
         f"// The enumerations and records of {name}'s type library, as its clients",
         "// compile against them. Each record names the GUID by which arrays of it",
         "// are described (its static member `guid`); fields keep their declared",
         "// order and natural alignment.", "", '#include "platform/com/variant.h"', ""]
    for item in model.order:
        if isinstance(item, Enum):
            h += [f"enum {item.name} : LONG", "{"]
            h += [f"    {item.name}_{member} = {value}," for member, value in item.members]
            h += ["};", ""]
        else:
            h += [f"struct {item.name}", "{",
                  f"    static constexpr GUID guid = {guid_of(item.guid)};", ""]
            h += [f"    {field.type} {field.name};" for field in item.fields]
            h += ["};", ""]
    write(os.path.join(out, folder, f"{name}Records.h"), h[:-1])

    cpp = [note(tables), f'#include "{folder}/{name}Records.h"', "", '#include "platform/com/record_info.h"', "",
           "#include <array>", "#include <span>", "", "namespace", "{"]
    # A nested record comes before the records that hold it.
    records = [item for item in model.order if isinstance(item, Record)]
    for record in records:
        cpp.append(f"constexpr std::array kFieldsOf{record.name}{{")
        for field in record.fields:
            if field.type in model.records:
                cpp.append(f"    PLATFORM_COM_NESTED({record.name}, {field.name}, k{field.type}),")
            else:
                vt = SCALARS.get(field.type, ("VT_I4",))[0]
                cpp.append(f"    PLATFORM_COM_FIELD({record.name}, {field.name}, {vt}),")
        cpp += ["};",
                f"constexpr platform::com::RecordDescriptor k{record.name}{{{record.name}::guid, {u16(record.name)},",
                f"    sizeof({record.name}), kFieldsOf{record.name}}};", ""]
    cpp.append("constexpr const platform::com::RecordDescriptor* kRecords[] = {")
    cpp += [f"    &k{record.name}," for record in records]
    cpp += ["};", "} // namespace", "",
            f"std::span<const platform::com::RecordDescriptor* const> {name}RecordDescriptors()",
            "{", "    return kRecords;", "}"]
    write(os.path.join(out, folder, f"{name}RecordDescriptors.cpp"), cpp)


def column_entry(model, record, column, path, where):
    field = resolve(model, record, path, where)
    form = leaf_form(model, field, where)
    return f"    TABLEGEN_COLUMN({record}, {path}, {u16(column)}, {form}),"


def emit_columns(model, name, folder, out, tables):
    h = [note(tables), "#pragma once", "",
         f"// Which field of {name}'s records each column of its tables carries.", "",
         f'#include "{folder}/{name}Records.h"', '#include "lib/common/TableColumns.h"', "",
         "#include <array>", ""]
    for table in model.tables.values():
        if not table.record:
            continue
        entries = [column_entry(model, table.record, column.name, path, column.where)
                   for column, path in expand(model, table) if path]
        h += [f"// {table.name} and {table.record}", f"inline constexpr std::array {map_name(table)}{{"] + entries + ["};"]
    for column_map in model.maps:
        columns = None if column_map.elsewhere else {
            column.name for column, _ in expand(model, model.tables[column_map.table])}
        entries = []
        for column, path, where in column_map.pairs:
            if columns is not None and column not in columns:
                raise TableError(f"{where}: {column_map.table} has no column {column}")
            entries.append(column_entry(model, column_map.record, column, path, where))
        h += [f"// {column_map.table} read into {column_map.record}",
              f"inline constexpr std::array {column_map.name}{{"] + entries + ["};"]
    write(os.path.join(out, folder, f"{name}Columns.h"), h)


def emit_tables(model, name, folder, out, tables):
    h = [note(tables), "#pragma once", "", f"// {name}'s database tables and indexes, as the file keeps their texts.", "",
         '#include "lib/common/TableColumns.h"', ""]
    for table in model.tables.values():
        columns = [column for column, _ in expand(model, table)]
        h.append(f"inline constexpr const char16_t* kColumnNamesOf{table.name}[] = {{")
        h += [f"    {u16(column.name)}," for column in columns]
        h.append("};")
    h.append(f"inline constexpr tablegen::TableDefinition k{name}Tables[] = {{")
    for table in model.tables.values():
        lines = ",\n".join(column.line for column, _ in expand(model, table))
        create = f"CREATE TABLE [{table.name}] (\n{lines}\n);"
        h.append(f"    {{{u16(table.name)}, {u16(create)}, kColumnNamesOf{table.name}}},")
    h.append("};")
    h.append(f"inline constexpr const char16_t* k{name}Indexes[] = {{")
    for index in model.indexes:
        if index.inline is not None:
            text = f"CREATE INDEX IF NOT EXISTS [{index.name}] ON [{index.table}]{index.inline};"
        else:
            text = f"CREATE INDEX IF NOT EXISTS [{index.name}] ON [{index.table}](\n" + "\n".join(index.lines) + "\n);"
        h.append(f"    {u16(text)},")
    h.append("};")
    write(os.path.join(out, folder, f"{name}Tables.h"), h)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", required=True, help="the server's name, the generated files' prefix")
    parser.add_argument("--folder", required=True, help="the server's folder below the source root")
    parser.add_argument("--out", required=True, help="the folder the generated files go below")
    parser.add_argument("tables", nargs="+", help="the table files, read in order")
    args = parser.parse_args()
    model = Model()
    try:
        for path in args.tables:
            read_table(model, path)
        check(model)
        shown = [os.path.basename(path) for path in args.tables]
        emit_records(model, args.name, args.folder, args.out, shown)
        emit_columns(model, args.name, args.folder, args.out, shown)
        emit_tables(model, args.name, args.folder, args.out, shown)
    except (TableError, OSError) as error:
        print(f"generate_tables: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

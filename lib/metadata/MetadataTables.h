#pragma once

// The tables of the metadata database written once as data: each record
// table's columns with their SQL types and the record fields they hold, from
// which the schema, the inserts and the row reads are made. tFile and the
// small tables are written out in MetadataTables.cpp.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <span>
#include <string>

enum class ColumnKind
{
    Int,
    Double,
    Text,
};

struct ColumnSpec
{
    const char16_t* name;
    const char16_t* sqlType;
    ColumnKind kind;
    std::size_t offset; // of the field in its record
    int capacity;       // of a text field, in units
};

struct TableSpec
{
    const char16_t* name;
    const char16_t* key;
    std::span<const ColumnSpec> columns;
};

extern const TableSpec kMetadataTable;
extern const TableSpec kGeneralInfoTable;
extern const TableSpec kVideoStreamTable;
extern const TableSpec kAudioStreamTable;
extern const TableSpec kImageStreamTable;

// Every CREATE statement of the schema, in creation order.
std::u16string SchemaStatements();
// The names of the schema's tables.
std::span<const char16_t* const> SchemaTableNames();
// Ten genres every new database starts with.
std::span<const char16_t* const> DefaultGenres();

// "INSERT INTO [table]([c1], ...) VALUES('v1', ...);" of the record's fields.
std::u16string InsertStatement(const TableSpec& table, const void* record);
// "[table].[key], [table].[c1], ...": the columns ReadColumns reads, in its order.
std::u16string KeyAndColumns(const TableSpec& table);
// "SELECT [table].[key], [table].[c1], ... FROM [table] WHERE ([table].[key] ='id');"
std::u16string SelectByKey(const TableSpec& table, INT key);
// Fills the record's fields from a row read by SelectByKey (column 0 the key).
void ReadColumns(const TableSpec& table, const WCHAR* const* fields, void* record);

// An SQL literal's content: a double as "%f" would write it in the C locale.
std::u16string DoubleText(double value);
// Text of a value, with every apostrophe doubled.
std::u16string Quoted(const WCHAR* text);

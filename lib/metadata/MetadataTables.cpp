/*
 * Turns the column arrays below into SQL text and moves values between database rows and plain
 * record structs. A column's name, SQL type, kind and byte offset stand in one entry, and
 * CreateStatement, InsertStatement, KeyAndColumns and ReadColumns all walk the same array, so a
 * column added there reaches the schema, the writes and the reads together. On the way in,
 * InsertStatement takes each field through FieldOf, turns it into text and quotes it; on the way
 * out, ReadColumns parses the fields of a row selected with KeyAndColumns. Nothing here opens a
 * database or keeps changing state.
 */
#include "lib/metadata/MetadataTables.h"

#include "lib/common/SqlQuoting.h"
#include "lib/common/TextHelpers.h"
#include "lib/metadata/MetadataRecords.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace
{
// The u## prefix makes the name and type literals char16_t strings. The entry keeps only an
// offset, so nothing checks the field's type: a field listed here is later read and written as an
// INT, and one of another size would corrupt its neighbours.
#define TW_INT(record, field, name, type)                                                          \
    ColumnSpec                                                                                     \
    {                                                                                              \
        u##name, u##type, ColumnKind::Int, offsetof(record, field), 0                              \
    }
// For fields that are double in the record; the SQL type is FLOAT for all of them.
#define TW_DOUBLE(record, field, name)                                                             \
    ColumnSpec                                                                                     \
    {                                                                                              \
        u##name, u"FLOAT", ColumnKind::Double, offsetof(record, field), 0                          \
    }
// The last argument must equal the array length of the record's field in WCHAR units. It is
// written by hand and bounds both FieldText and the copy in ReadColumns, so a number too large
// would let them run past the field.
#define TW_TEXT(record, field, name, type, units)                                                  \
    ColumnSpec                                                                                     \
    {                                                                                              \
        u##name, u##type, ColumnKind::Text, offsetof(record, field), units                         \
    }

// The names go into the CREATE, INSERT and SELECT texts alike, so after a rename a database
// created with the old name no longer fits the statements. The order is free, because the select
// list and ReadColumns both follow it.
const ColumnSpec kMetadataColumns[] = {
    TW_TEXT(MetadataRecord, title, "title", "NVARCHAR(260)", 260),
    TW_TEXT(MetadataRecord, album, "album", "NVARCHAR(260)", 260),
    TW_TEXT(MetadataRecord, genre, "genre", "NVARCHAR(64)", 64),
    TW_TEXT(MetadataRecord, artist, "artist", "NVARCHAR(260)", 260),
    TW_TEXT(MetadataRecord, albumArtist, "albumArtist", "NVARCHAR(260)", 260),
    TW_INT(MetadataRecord, hasTitle, "hasTitle", "BOOLEAN"),
    TW_INT(MetadataRecord, trackNumber, "trackNumber", "INTEGER"),
    TW_INT(MetadataRecord, productYear, "productYear", "INTEGER"),
    TW_TEXT(MetadataRecord, collectionID, "collectionID", "NVARCHAR(64)", 64),
    TW_INT(MetadataRecord, canEditing, "canEditing", "BOOLEAN"),
    TW_INT(MetadataRecord, duration, "duration", "INTEGER"),
    TW_DOUBLE(MetadataRecord, durationPrecise, "durationPrecies"),
    TW_TEXT(MetadataRecord, releaseDate, "ReleaseDate", "NVARCHAR(64)", 64),
    TW_TEXT(MetadataRecord, description, "Description", "NVARCHAR(260)", 260),
    TW_DOUBLE(MetadataRecord, latitude, "latitude"),
    TW_TEXT(MetadataRecord, latitudeRef, "latitudeRef", "NVARCHAR(4)", 4),
    TW_DOUBLE(MetadataRecord, longitude, "longitude"),
    TW_TEXT(MetadataRecord, longitudeRef, "longitudeRef", "NVARCHAR(4)", 4),
};

const ColumnSpec kGeneralColumns[] = {
    TW_TEXT(GeneralStreamInfo, mimeType, "mimeType", "NVARCHAR(64)", 64),
    TW_TEXT(GeneralStreamInfo, containerFormat, "containerFormat", "NVARCHAR(64)", 64),
    TW_INT(GeneralStreamInfo, videoStreamCount, "videoStreamCount", "INTEGER"),
    TW_INT(GeneralStreamInfo, audioStreamCount, "audioStreamCount", "INTEGER"),
    TW_INT(GeneralStreamInfo, imageStreamCount, "imageStreamCount", "INTEGER"),
    TW_INT(GeneralStreamInfo, totalBitRate, "totalBitRate", "INTEGER"),
    TW_INT(GeneralStreamInfo, duration, "duration", "INTEGER"),
    TW_DOUBLE(GeneralStreamInfo, durationPrecise, "durationPrecies"),
};

// One row describes one stream. tFile has six link columns for video streams and six for audio, so
// a file row can point to at most six of either.
const ColumnSpec kVideoColumns[] = {
    TW_INT(VideoStreamInfo, duration, "duration", "INTEGER"),
    TW_DOUBLE(VideoStreamInfo, durationPrecise, "durationPrecies"),
    TW_INT(VideoStreamInfo, bitRate, "bitRate", "INTEGER"),
    TW_DOUBLE(VideoStreamInfo, frameRate, "frameRate"),
    TW_DOUBLE(VideoStreamInfo, aspectRatio, "aspectRatio"),
    TW_INT(VideoStreamInfo, resolutionWidth, "resolutionWidth", "INTEGER"),
    TW_INT(VideoStreamInfo, resolutionHeight, "resolutionHeight", "INTEGER"),
    TW_INT(VideoStreamInfo, streamNumber, "streamNumber", "INTEGER"),
    TW_TEXT(VideoStreamInfo, streamFormat, "streamFormat", "NVARCHAR(64)", 64),
    TW_TEXT(VideoStreamInfo, streamType, "streamType", "NVARCHAR(16)", 16),
};

const ColumnSpec kAudioColumns[] = {
    TW_INT(AudioStreamInfo, duration, "duration", "INTEGER"),
    TW_DOUBLE(AudioStreamInfo, durationPrecise, "durationPrecies"),
    TW_INT(AudioStreamInfo, numberOfChannels, "numberOfChannels", "INTEGER"),
    TW_INT(AudioStreamInfo, sampleRate, "sampleRate", "INTEGER"),
    TW_INT(AudioStreamInfo, bitRate, "bitRate", "INTEGER"),
    TW_INT(AudioStreamInfo, streamNumber, "streamNumber", "INTEGER"),
    TW_TEXT(AudioStreamInfo, streamFormat, "streamFormat", "NVARCHAR(64)", 64),
    TW_TEXT(AudioStreamInfo, streamType, "streamType", "NVARCHAR(16)", 16),
};

// The NOT NULL inside the type text of the two camera columns does double duty: it is the
// constraint in the schema, and InsertStatement searches for it to decide that an empty text must
// still be written.
const ColumnSpec kImageColumns[] = {
    TW_INT(ImageStreamInfo, colorDepth, "colorDepth", "INTEGER"),
    TW_INT(ImageStreamInfo, resolutionWidth, "resolutionWidth", "INTEGER"),
    TW_INT(ImageStreamInfo, resolutionHeight, "resolutionHeight", "INTEGER"),
    TW_DOUBLE(ImageStreamInfo, latitude, "latitude"),
    TW_TEXT(ImageStreamInfo, latitudeRef, "latitudeRef", "NVARCHAR(4)", 4),
    TW_DOUBLE(ImageStreamInfo, longitude, "longitude"),
    TW_TEXT(ImageStreamInfo, longitudeRef, "longitudeRef", "NVARCHAR(4)", 4),
    TW_TEXT(ImageStreamInfo, CameraManufacturer, "CameraManufacturer", "NVARCHAR(64) NOT NULL", 64),
    TW_TEXT(ImageStreamInfo, CameraModel, "CameraModel", "NVARCHAR(64) NOT NULL", 64),
    TW_DOUBLE(ImageStreamInfo, DateTime, "DateTime"),
    TW_DOUBLE(ImageStreamInfo, DateTimeOriginal, "DateTimeOriginal"),
    TW_INT(ImageStreamInfo, streamNumber, "streamNumber", "INTEGER"),
    TW_TEXT(ImageStreamInfo, streamFormat, "streamFormat", "NVARCHAR(64)", 64),
    TW_TEXT(ImageStreamInfo, streamType, "streamType", "NVARCHAR(16)", 16),
};

#undef TW_INT
#undef TW_DOUBLE
#undef TW_TEXT

// The small tables and tFile, whose columns hold no record fields.
constexpr const char16_t* kFixedTables[] = {
    u"CREATE TABLE [tAlbumArt] ([albumArtID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    u"[albumArtGUID] NVARCHAR(64) NULL, [extractFrom] INTEGER NULL, [album] NVARCHAR(260) NULL, "
    u"[artist] NVARCHAR(260) NULL, [trackNumber] INTEGER NULL);",
    u"CREATE TABLE [tFile] ([fileID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    u"[filePath] NVARCHAR(260) NOT NULL, [fileModifyTime] TIMESTAMP NOT NULL, "
    u"[fileSizeL] INTEGER NOT NULL, [isDRM] BOOLEAN NULL, [mediaType] INTEGER NULL, "
    u"[metadataInfoID] INTEGER NULL, [generalInfoID] INTEGER NULL, "
    u"[videoStream1InfoID] INTEGER NULL, [videoStream2InfoID] INTEGER NULL, "
    u"[videoStream3InfoID] INTEGER NULL, [videoStream4InfoID] INTEGER NULL, "
    u"[videoStream5InfoID] INTEGER NULL, [videoStream6InfoID] INTEGER NULL, "
    u"[audioStream1InfoID] INTEGER NULL, [audioStream2InfoID] INTEGER NULL, "
    u"[audioStream3InfoID] INTEGER NULL, [audioStream4InfoID] INTEGER NULL, "
    u"[audioStream5InfoID] INTEGER NULL, [audioStream6InfoID] INTEGER NULL, "
    u"[imageStreamInfoID] INTEGER NULL, [albumArtID] INTEGER NULL, [setAlbumArt] BOOLEAN NULL, "
    u"[setMetadata] BOOLEAN NULL, [setStreamInfo] BOOLEAN NULL);",
    u"CREATE TABLE [tGenre] ([GenreID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    u"[GenreName] NVARCHAR(64) NOT NULL);",
    u"CREATE TABLE [tVer] ([VerID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    u"[VerString] NVARCHAR(16) NULL);",
    u"CREATE INDEX [IDX_TFILE_] ON [tFile] ([filePath] ASC);",
};

constexpr const char16_t* kGenres[] = {u"Jazz",      u"Rock",  u"Country",      u"Electronic",
                                       u"Classical", u"World", u"Rock and Pop", u"R&B",
                                       u"March",     u"Other"};

// The key is not among the table's columns and is put in front here. For kGeneralInfoTable the
// text begins "CREATE TABLE [tGeneralInfo] ([generalInfoID] INTEGER PRIMARY KEY AUTOINCREMENT NOT
// NULL, [mimeType] NVARCHAR(64)".
std::u16string CreateStatement(const TableSpec& table)
{
    std::u16string sql = u"CREATE TABLE [";
    sql += table.name;
    sql += u"] ([";
    sql += table.key;
    sql += u"] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
    for (const ColumnSpec& column : table.columns)
    {
        sql += platform::base::Format(u", [%s] %s", column.name, column.sqlType);
    }
    // The closing semicolon lets SchemaStatements join the statements without a separator.
    return sql + u");";
}

// The offset counts bytes, so it is added to a BYTE pointer before the cast. T has to match the
// column's kind: INT, double or WCHAR.
template <typename T>
const T* FieldOf(const void* record, const ColumnSpec& column)
{
    return reinterpret_cast<const T*>(static_cast<const BYTE*>(record) + column.offset);
}
// The writable counterpart, which ReadColumns uses to fill a record.
template <typename T>
T* FieldOf(void* record, const ColumnSpec& column)
{
    return reinterpret_cast<T*>(static_cast<BYTE*>(record) + column.offset);
}

// The text of a field, bounded by the field even when it lacks a terminator.
std::u16string FieldText(const void* record, const ColumnSpec& column)
{
    const WCHAR* text = FieldOf<WCHAR>(record, column);
    std::size_t n = 0;
    // The last unit is kept for the terminator, so a field of 4 units gives at most 3 characters
    // even when all 4 are filled. The bound is tested before text[n] is read.
    while (n + 1 < static_cast<std::size_t>(column.capacity) && text[n] != 0)
    {
        ++n;
    }
    return std::u16string(text, n);
}
} // namespace

// Each spec only borrows its column array through a span; the arrays live as long as the program,
// so copies of a spec stay valid.
const TableSpec kMetadataTable{u"tMetadata", u"metadataID", kMetadataColumns};
const TableSpec kGeneralInfoTable{u"tGeneralInfo", u"generalInfoID", kGeneralColumns};
// The three stream tables use the same key name but number their rows separately, so a
// streamInfoID means something only together with its table.
const TableSpec kVideoStreamTable{u"tVideoStreamInfo", u"streamInfoID", kVideoColumns};
const TableSpec kAudioStreamTable{u"tAudioStreamInfo", u"streamInfoID", kAudioColumns};
const TableSpec kImageStreamTable{u"tImageStreamInfo", u"streamInfoID", kImageColumns};

// The fixed statements come first and keep their order, since the index on filePath can only be
// made once tFile exists. The result is one text holding many statements.
std::u16string SchemaStatements()
{
    std::u16string sql;
    for (const char16_t* fixed : kFixedTables)
    {
        sql += fixed;
    }
    for (const TableSpec* table : {&kMetadataTable, &kGeneralInfoTable, &kVideoStreamTable,
                                   &kAudioStreamTable, &kImageStreamTable})
    {
        sql += CreateStatement(*table);
    }
    return sql;
}

// This list is not derived from the statements: a table added to kFixedTables or as a new
// TableSpec has to be named here too. The array is static because the returned span only points to
// it.
std::span<const char16_t* const> SchemaTableNames()
{
    static constexpr const char16_t* kNames[] = {
        u"tAlbumArt",       u"tFile",        u"tGenre",           u"tVer",
        u"tMetadata",       u"tGeneralInfo", u"tVideoStreamInfo", u"tAudioStreamInfo",
        u"tImageStreamInfo"};
    return kNames;
}

std::span<const char16_t* const> DefaultGenres()
{
    return kGenres;
}

std::u16string DoubleText(double value)
{
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317 characters, so 400 is enough for every finite value.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    // std::to_chars writes no terminator, so the length comes from result.ptr. It also ignores the
    // locale, so the decimal sign is always a point: 3.5 becomes "3.500000".
    return result.ec == std::errc() ? platform::base::Utf8ToUtf16(std::string_view(
                                          text, static_cast<std::size_t>(result.ptr - text)))
                                    : u"0.000000";
}

std::u16string Quoted(const WCHAR* text)
{
    const std::size_t length = platform::base::WideLength(text);
    // An empty result has no apostrophes around it, which is how InsertStatement recognises an
    // empty text.
    if (length == 0)
    {
        return {};
    }
    // In the worst case every unit is an apostrophe and doubles, plus one for the terminator.
    // "R'n'B" has 5 units, gets room for 11 and needs 8 as "R''n''B" with its terminator.
    std::vector<WCHAR> escaped(length * 2 + 1);
    EscapeSqlQuotes(escaped.data(), text, static_cast<int>(length),
                    static_cast<int>(escaped.size()));
    return escaped.data();
}

// The record must be of the struct the table's offsets were taken from. A MetadataRecord with only
// the title "It's" and trackNumber 7 set gives INSERT INTO [tMetadata]([title], [trackNumber])
// VALUES('It''s', '7');
std::u16string InsertStatement(const TableSpec& table, const void* record)
{
    // Zero numbers and empty texts stay NULL, which every read takes as 0 or
    // empty: most fields of most files are empty, and a shorter statement
    // is parsed faster. A NOT NULL column is always written.
    std::u16string names;
    std::u16string values;
    for (const ColumnSpec& column : table.columns)
    {
        std::u16string value;
        switch (column.kind)
        {
        case ColumnKind::Int:
            if (*FieldOf<INT>(record, column) != 0)
            {
                value = platform::base::Format(u"%d", *FieldOf<INT>(record, column));
            }
            break;
        case ColumnKind::Double:
            // The test is on the exact value, not the rounded text: 0.0000001 is not zero, so it
            // is written as '0.000000' and reads back as 0.
            if (*FieldOf<double>(record, column) != 0.0)
            {
                value = DoubleText(*FieldOf<double>(record, column));
            }
            break;
        case ColumnKind::Text:
            value = Quoted(FieldText(record, column).c_str());
            break;
        }
        const bool required =
            std::u16string_view(column.sqlType).find(u"NOT NULL") != std::u16string_view::npos;
        if (value.empty() && !required)
        {
            continue;
        }
        // Both lists grow in the same pass, so the names and values stay paired. A required empty
        // text still adds two apostrophes to the values, so that list is empty only before the
        // first written column.
        names += (names.empty() ? u"[" : u", [") + std::u16string(column.name) + u"]";
        values += (values.empty() ? u"'" : u", '") + value + u"'";
    }
    // An empty column list is not valid SQL, yet the row is still wanted for its key. Image
    // records do not get here, because their two NOT NULL columns are always listed.
    if (names.empty())
    {
        return platform::base::Format(u"INSERT INTO [%s] DEFAULT VALUES;", table.name);
    }
    return platform::base::Format(u"INSERT INTO [%s](", table.name) + names + u") VALUES(" +
           values + u");";
}

// Every column is qualified with its table, because names such as duration occur in several tables
// and the list can also stand in a query that joins tables.
std::u16string KeyAndColumns(const TableSpec& table)
{
    std::u16string list = platform::base::Format(u"[%s].[%s]", table.name, table.key);
    for (const ColumnSpec& column : table.columns)
    {
        list += platform::base::Format(u", [%s].[%s]", table.name, column.name);
    }
    return list;
}

std::u16string SelectByKey(const TableSpec& table, INT key)
{
    return u"SELECT " + KeyAndColumns(table) +
           platform::base::Format(u" FROM [%s] WHERE ([%s].[%s] ='%d');", table.name, table.name,
                                  table.key, key);
}

// The array needs one entry more than the table has columns, 19 for kMetadataTable, and its length
// is not checked. For a joined row, the pointer must be at the table's key. Record members without
// a column keep what they held.
void ReadColumns(const TableSpec& table, const WCHAR* const* fields, void* record)
{
    for (std::size_t i = 0; i < table.columns.size(); ++i)
    {
        const ColumnSpec& column = table.columns[i];
        // Entry 0 is the key, so column i is found at i + 1.
        const WCHAR* field = fields[i + 1];
        switch (column.kind)
        {
        case ColumnKind::Int:
            *FieldOf<INT>(record, column) = StringToLong(field, 0);
            break;
        case ColumnKind::Double:
            *FieldOf<double>(record, column) = StringToDouble(field, 0.0);
            break;
        case ColumnKind::Text:
            // A NULL column arrives as a null pointer, from which a string view must not be built,
            // so it becomes an empty text. This undoes the omission of empty texts in
            // InsertStatement.
            platform::base::CopyToBuffer(
                FieldOf<WCHAR>(record, column), static_cast<std::size_t>(column.capacity),
                field == nullptr ? std::u16string_view() : std::u16string_view(field));
            break;
        }
    }
}

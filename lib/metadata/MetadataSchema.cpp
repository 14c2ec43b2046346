#include "lib/metadata/MetadataSchema.h"

#include "lib/common/CachePath.h"
#include "lib/metadata/MetadataTables.h"
#include "outside/Storekeep/Storekeep.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <cmath>
#include <filesystem>
#include <system_error>

QueryRows RunQuery(INT handle, const std::u16string& sql)

{
    QueryRows result;
    INT rowCount = 0;
    INT columnCount = 0;
    INT64 set = 0;
    // A failed query holds no set.
    if (handle < 0 || Storekeep_Query(handle, sql.c_str(), &rowCount, &columnCount, &set) != 0)
    {
        return result;
    }
    result.ok = true;
    for (INT row = 0; row < rowCount && !Storekeep_IsEOF(handle, &set); ++row)
    {
        std::vector<Field>& fields = result.rows.emplace_back();
        for (INT column = 0; column < columnCount; ++column)
        {
            const WCHAR* value = Storekeep_GetFieldValue(handle, &set, column);
            fields.push_back(value == nullptr ? Field() : Field(std::u16string(value)));
        }
        if (Storekeep_NextRow(handle, &set) != 0)
        {
            break;
        }
    }
    // The set is this handle's own: freeing it cannot be refused.
    static_cast<void>(Storekeep_FreeResultset(handle, &set));
    return result;
}

bool ExecuteSql(INT handle, const std::u16string& sql, INT64* rowId)
{
    return handle >= 0 && Storekeep_Execute(handle, sql.c_str(), rowId) == 0;
}

namespace
{
// How the device plug-in names an object of a phone reached over MTP.
constexpr std::u16string_view kPortableDevicePath = u"MTP:";
// Folders whose rule is kept; beyond that the rules are asked anew.
constexpr std::size_t kKeptRules = 256;
} // namespace

platform::fs::PathCase CStoredPaths::RuleOf(std::u16string_view path)
{
    if (path.starts_with(kPortableDevicePath))
    {
        return platform::fs::kPortableDeviceCase;
    }
    const std::size_t slash = path.rfind(u'/');
    const std::u16string folder(path.substr(0, slash == std::u16string_view::npos ? 0 : slash + 1));
    if (const auto known = m_rules.find(folder); known != m_rules.end())
    {
        return known->second;
    }
    if (m_rules.size() >= kKeptRules)
    {
        m_rules.clear();
    }
    const platform::fs::PathCase rule =
        platform::fs::PathCaseOf(platform::fs::PathFromWide(folder.empty() ? u"/" : folder));
    m_rules.emplace(folder, rule);
    return rule;
}

std::u16string CStoredPaths::Of(const WCHAR* path)
{
    const std::u16string_view text(path == nullptr ? u"" : path,
                                   path == nullptr ? 0 : platform::base::WideLength(path));
    const std::u16string key = platform::fs::PathKey(text, RuleOf(text));
    return Quoted(key.c_str());
}

namespace
{
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
constexpr double kTicksPerDay = 864'000'000'000.0;
// Days from 1601-01-01, the FILETIME epoch, to 1899-12-30, the OLE one.
constexpr double kOleEpochDays = 109'205.0;
} // namespace

void Rollback(INT handle)
{
    [[maybe_unused]] const bool ended = ExecuteSql(handle, u"ROLLBACK;");
}

std::u16string TimeText(const FILETIME& time)
{
    SYSTEMTIME calendar{};
    if (!platform::base::FileTimeToSystemTime(time, &calendar))
    {
        return {};
    }
    const ULONGLONG fraction = platform::base::FileTimeToUInt64(time) % kTicksPerSecond;
    return platform::base::Format(u"%04d-%02d-%02d %02d:%02d:%02d.%07d", calendar.wYear,
                                  calendar.wMonth, calendar.wDay, calendar.wHour, calendar.wMinute,
                                  calendar.wSecond, static_cast<int>(fraction));
}

bool ParseTimeText(const WCHAR* text, FILETIME* time)
{
    // Exactly "YYYY-MM-DD hh:mm:ss.fffffff": digits at fixed places, nothing after.
    constexpr std::u16string_view kShape = u"dddd-dd-dd dd:dd:dd.ddddddd";
    if (text == nullptr || platform::base::WideLength(text) != kShape.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i)
    {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        if (kShape[i] == u'd' ? !digit : text[i] != kShape[i])
        {
            return false;
        }
    }
    const auto number = [text](std::size_t at, std::size_t count)
    {
        ULONGLONG value = 0;
        for (std::size_t i = at; i < at + count; ++i)
        {
            value = value * 10 + static_cast<ULONGLONG>(text[i] - u'0');
        }
        return value;
    };
    const auto word = [&number](std::size_t at, std::size_t count)
    { return static_cast<WORD>(number(at, count)); };
    const SYSTEMTIME calendar{word(0, 4),  word(5, 2),  0,           word(8, 2),
                              word(11, 2), word(14, 2), word(17, 2), 0};
    FILETIME whole{};
    if (!platform::base::SystemTimeToFileTime(calendar, &whole))
    {
        return false;
    }
    *time =
        platform::base::FileTimeFromUInt64(platform::base::FileTimeToUInt64(whole) + number(20, 7));
    return true;
}

bool IsFreshRow(const WCHAR* storedTime, const WCHAR* storedSize, const FILETIME& time, UINT64 size)
{
    FILETIME stored{};
    return storedSize != nullptr && ParseTimeText(storedTime, &stored) &&
           platform::base::FileTimeToUInt64(stored) == platform::base::FileTimeToUInt64(time) &&
           platform::base::Utf16ToUtf8(storedSize) == std::to_string(size);
}

bool FileTimeOfDate(DATE date, FILETIME* time)
{
    // The whole days and, as OLE dates have it also before 1899, the time
    // of day as the positive fraction.
    const double whole = std::trunc(date);
    const double days = whole + kOleEpochDays;
    if (!(days >= 0.0 && days < 3'000'000.0) || time == nullptr)
    {
        return false;
    }
    const auto ticks = static_cast<ULONGLONG>(days) * static_cast<ULONGLONG>(kTicksPerDay) +
                       static_cast<ULONGLONG>(std::llround(std::fabs(date - whole) * kTicksPerDay));
    SYSTEMTIME calendar{};
    const FILETIME result = platform::base::FileTimeFromUInt64(ticks);
    if (!platform::base::FileTimeToSystemTime(result, &calendar) || calendar.wYear > 9999)
    {
        return false;
    }
    *time = result;
    return true;
}

bool ApplyConnectionSettings(INT handle)
{
    // Commits go to a write-ahead log, synced when it is copied back: a
    // killed process loses no commit, and the thumbnail library's reads go
    // on while a batch writes. Where the log cannot be had (another
    // connection holds the file), the file keeps its full sync.
    const QueryRows mode = RunQuery(handle, u"PRAGMA journal_mode = WAL;");
    if (mode.ok && mode.rows.size() == 1 && mode.Text(0, 0) != nullptr &&
        platform::base::EqualsAsciiNoCase(mode.Text(0, 0), u"wal"))
    {
        // Kept at full sync when this fails: slower, never less safe.
        [[maybe_unused]] const bool normal = ExecuteSql(handle, u"PRAGMA synchronous = NORMAL;");
    }
    return ExecuteSql(handle, u"PRAGMA case_sensitive_like = 1;") &&
           ExecuteSql(handle, u"PRAGMA temp_store = MEMORY;");
}

namespace
{
bool IsOurTable(const WCHAR* name)
{
    for (const char16_t* ours : SchemaTableNames())
    {
        if (name != nullptr && platform::base::EqualsAsciiNoCase(name, ours))
        {
            return true;
        }
    }
    return false;
}
} // namespace

SchemaVersion ReadSchemaVersion(INT handle)
{
    const QueryRows objects =
        RunQuery(handle, u"SELECT [name] FROM [sqlite_master] WHERE [type] IN ('table', 'view') "
                         u"AND [name] NOT LIKE 'sqlite_%';");
    if (!objects.ok)
    {
        return SchemaVersion::Unreadable;
    }
    bool hasVersionTable = false;
    for (std::size_t i = 0; i < objects.rows.size(); ++i)
    {
        if (!IsOurTable(objects.Text(i, 0)))
        {
            return SchemaVersion::Foreign;
        }
        hasVersionTable =
            hasVersionTable || platform::base::EqualsAsciiNoCase(objects.Text(i, 0), u"tVer");
    }
    if (!hasVersionTable)
    {
        return SchemaVersion::Wrong; // a new file, or ours without its version row
    }
    const QueryRows version = RunQuery(handle, u"SELECT [verID], [verString] FROM [tVer];");
    if (!version.ok)
    {
        return SchemaVersion::Unreadable;
    }
    const bool current = !version.rows.empty() && version.Text(0, 1) != nullptr &&
                         platform::base::EqualsNoCase(version.Text(0, 1), kMetadataVersion);
    return current ? SchemaVersion::Current : SchemaVersion::Wrong;
}

namespace
{
// The user_version of a file that holds rows of the current forms only.
constexpr INT kCurrentRowForms = 1;
// The length of TimeText's form.
constexpr std::size_t kTimeTextLength = 27;
} // namespace

void PurgeEarlierRows(INT handle, const std::u16string& cacheFolder, int cacheDepth)
{
    const auto cleared = [handle]
    {
        const QueryRows forms = RunQuery(handle, u"PRAGMA user_version;");
        return !forms.ok || forms.rows.size() != 1 || forms.Int(0, 0) >= kCurrentRowForms;
    };
    if (cleared())
    {
        return;
    }
    // Album-art rows no file row names (those of the rows that go, and any
    // left before) go too; their pictures follow once that is committed.
    const std::u16string unnamed = u"[albumArtID] NOT IN (SELECT [albumArtID] FROM [tFile] WHERE "
                                   u"[albumArtID] IS NOT NULL)";
    std::vector<std::u16string> pictures;
    const bool purged = InWriteTransaction(
        handle,
        [&]
        {
            if (cleared())
            {
                return true; // another opener was first
            }
            if (!ExecuteSql(handle, platform::base::Format(u"DELETE FROM [tFile] WHERE "
                                                           u"length([fileModifyTime]) <> %d;",
                                                           static_cast<int>(kTimeTextLength))))
            {
                return false;
            }
            const QueryRows art =
                RunQuery(handle, u"SELECT [albumArtGUID] FROM [tAlbumArt] WHERE " + unnamed + u";");
            for (std::size_t i = 0; art.ok && i < art.rows.size(); ++i)
            {
                if (art.Text(i, 0) != nullptr)
                {
                    pictures.emplace_back(art.Text(i, 0));
                }
            }
            return art.ok &&
                   ExecuteSql(handle, u"DELETE FROM [tAlbumArt] WHERE " + unnamed + u";") &&
                   ExecuteSql(handle, platform::base::Format(u"PRAGMA user_version = %d;",
                                                             kCurrentRowForms));
        });
    for (const std::u16string& name : purged ? pictures : std::vector<std::u16string>{})
    {
        // Only a plain file name of the cache: a name with folders reaches nothing.
        if (name.find(u'/') == std::u16string::npos && name != u"." && name != u"..")
        {
            const std::u16string file =
                BuildCachePath(cacheFolder.c_str(), name.c_str(), cacheDepth);
            std::error_code ignored;
            std::filesystem::remove(platform::fs::PathFromWide(file), ignored);
        }
    }
}

bool PrepareSchema(INT handle, const std::u16string& cacheFolder, int cacheDepth)
{
    // Nothing is written before the file is known to be ours: even the
    // journal setting changes a database file's header.
    const SchemaVersion version = ReadSchemaVersion(handle);
    if (version == SchemaVersion::Foreign || version == SchemaVersion::Unreadable)
    {
        return false;
    }
    // The settings first, so that a new file is made in its write-ahead log
    // (a commit there syncs nothing) rather than through a rollback journal
    // that is then switched.
    if (!ApplyConnectionSettings(handle) ||
        (version == SchemaVersion::Wrong && !RecreateSchema(handle)))
    {
        return false;
    }
    PurgeEarlierRows(handle, cacheFolder, cacheDepth);
    return true;
}

bool RecreateSchema(INT handle)
{
    // In place and in one transaction: another connection to the file sees
    // the old schema or the new one, never none.
    if (!ExecuteSql(handle, u"BEGIN IMMEDIATE;"))
    {
        return false;
    }
    const SchemaVersion found = ReadSchemaVersion(handle);
    if (found != SchemaVersion::Wrong)
    {
        // Made by another opener while this one waited for the lock, or
        // not ours after all.
        Rollback(handle);
        return found == SchemaVersion::Current;
    }
    bool ok = true;
    for (const char16_t* table : SchemaTableNames())
    {
        ok = ok && ExecuteSql(handle, std::u16string(u"DROP TABLE IF EXISTS [") + table + u"];");
    }
    ok = ok && ExecuteSql(handle, SchemaStatements());
    for (const char16_t* genre : DefaultGenres())
    {
        ok = ok && ExecuteSql(handle, u"INSERT INTO [tGenre]([GenreName]) VALUES('" +
                                          Quoted(genre) + u"');");
    }
    ok = ok && ExecuteSql(handle, std::u16string(u"INSERT INTO [tVer] ([VerString]) VALUES('") +
                                      kMetadataVersion + u"');");
    ok = ok &&
         ExecuteSql(handle, platform::base::Format(u"PRAGMA user_version = %d;", kCurrentRowForms));
    if (!ok || !ExecuteSql(handle, u"COMMIT;"))
    {
        Rollback(handle);
        return false;
    }
    return true;
}

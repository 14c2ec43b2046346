#include "server/pim/PimSchema.h"

#include "platform/com/bstr.h"
#include "server/pim/PimColumns.h"
#include "server/pim/PimRows.h"
#include "server/pim/PimTrace.h"
#include "server/pim/PimTransaction.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace
{
// The column lines of each table, as its CREATE TABLE statement writes them.
// The recurrence rule, the same in the event and the task table.
constexpr std::array<const char16_t*, 27> kRecurrenceColumnLines{
    u"[PatternOption] INTEGER  NULL",
    u"[DailyOption] INTEGER  NULL",
    u"[DailyEveryXDays] INTEGER  NULL",
    u"[DailyXUnitOfNewTask] INTEGER  NULL",
    u"[WeeklyOption] INTEGER  NULL",
    u"[WeeklyEveryXWeeks] INTEGER  NULL",
    u"[WeeklyDays] INTEGER  NULL",
    u"[WeeklyXUnitOfNewTask] INTEGER  NULL",
    u"[MonthlyOption] INTEGER  NULL",
    u"[MonthlyDayM] INTEGER  NULL",
    u"[MonthlyEveryXMonths] INTEGER  NULL",
    u"[MonthlyTheNth] INTEGER  NULL",
    u"[MonthlyDayN] INTEGER  NULL",
    u"[MonthlyEveryYMonths] INTEGER  NULL",
    u"[MonthlyXUnitOfNewTask] INTEGER  NULL",
    u"[YearlyOption] INTEGER  NULL",
    u"[YearlyEveryXYears] INTEGER  NULL",
    u"[YearlyEveryMonthM] INTEGER  NULL",
    u"[YearlyDayM] INTEGER  NULL",
    u"[YearlyTheNth] INTEGER  NULL",
    u"[YearlyDayN] INTEGER  NULL",
    u"[YearlyOfMonthN] INTEGER  NULL",
    u"[YearlyXUnitOfNewTask] INTEGER  NULL",
    u"[Start] DATE  NULL",
    u"[EndOption] INTEGER  NULL",
    u"[EndAfter] INTEGER  NULL",
    u"[EndBy] DATE  NULL",
};

constexpr const char16_t* kAddressColumns[] = {
    u"[AddressID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ContactID] INTEGER  NOT NULL",
    u"[LocationType] INTEGER  NOT NULL",
    u"[Country] VARCHAR(64)  NULL",
    u"[State] VARCHAR(64)  NULL",
    u"[City] VARCHAR(64)  NULL",
    u"[Street] VARCHAR(128)  NULL",
    u"[ZipCode] VARCHAR(32)  NULL",
    u"[PrimaryFlag] INTEGER  NULL",
};
constexpr const char16_t* kAlbumColumns[] = {
    u"[AlbumID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[Name] VARCHAR(522)  NULL",
    u"[PathOnPc] VARCHAR(522)  NULL",
    u"[PathOnDevice] VARCHAR(522)  NULL",
    u"[PathOn3rd] VARCHAR(522)  NULL",
    u"[LocationOnPc] VARCHAR(522)  NULL",
    u"[LocationOnDevice] VARCHAR(522)  NULL",
    u"[LocationOn3rd] VARCHAR(522)  NULL",
    u"[Filter] VARCHAR(522)  NULL",
    u"[Recursive] BOOLEAN  NULL",
    u"[Type] INTEGER  NULL",
    u"[SyncAnchor] TIMESTAMP  NULL",
};
constexpr const char16_t* kCallColumns[] = {
    u"[CallID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT",
    u"[Caller] VARCHAR(32)  NULL",
    u"[Callee] VARCHAR(32)  NULL",
    u"[CallFlag] INTEGER  NULL",
    u"[StartDateTime] TIMESTAMP  NULL",
    u"[EndDateTime] TIMESTAMP  NULL",
    u"[Duration] INTEGER  NULL",
};
constexpr const char16_t* kContactColumns[] = {
    u"[ContactID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[Title] INTEGER  NULL",
    u"[Suffix] INTEGER  NULL",
    u"[LastName] VARCHAR(64)  NULL",
    u"[FirstName] VARCHAR(64)  NULL",
    u"[MiddleName] VARCHAR(64)  NULL",
    u"[NickName] VARCHAR(64)  NULL",
    u"[SpouseName] VARCHAR(64)  NULL",
    u"[BirthDate] DATE  NULL",
    u"[Anniversary] DATE  NULL",
    u"[CompanyName] VARCHAR(64)  NULL",
    u"[Department] VARCHAR(64)  NULL",
    u"[JobTitle] VARCHAR(64)  NULL",
    u"[Description] VARCHAR(1024)  NULL",
    u"[Ringtone] VARCHAR(522)  NULL",
    u"[Photo] VARCHAR(522)  NULL",
    u"[MessageAlert] VARCHAR(522)  NULL",
    u"[Modified] TIMESTAMP  NULL",
};
constexpr const char16_t* kContactGroupColumns[] = {
    u"[ContactGroupID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[ContactGroupName] VARCHAR(64)  NOT NULL",
    u"[ToBeSynced] INTEGER  NULL",
    u"[Modified] TIMESTAMP  NULL",
};
constexpr const char16_t* kContactGroupMapColumns[] = {
    u"[ContactGroupMapID] INTEGER  PRIMARY KEY NOT NULL",
    u"[ContactGroupID] INTEGER  NOT NULL",
    u"[ContactID] INTEGER  NOT NULL",
};
constexpr const char16_t* kEmailColumns[] = {
    u"[EmailID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT",
    u"[ContactID] INTEGER  NOT NULL",
    u"[LocationType] INTEGER  NULL",
    u"[Email] VARCHAR(128)  NULL",
    u"[PrimaryFlag] INTEGER  NULL",
};
constexpr std::array<const char16_t*, 18> kEventColumnsHead{
    u"[EventID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[OriginalEventID] INTEGER  NOT NULL",
    u"[EventCategoryID] INTEGER  NOT NULL",
    u"[Subject] VARCHAR(128)  NOT NULL",
    u"[Description] VARCHAR(1024)  NULL",
    u"[Location] VARCHAR(128)  NULL",
    u"[EventType] INTEGER  NULL",
    u"[EventStatus] INTEGER  NULL",
    u"[Availability] INTEGER  NULL",
    u"[StartDateTime] TIMESTAMP  NULL",
    u"[EndDateTime] TIMESTAMP  NULL",
    u"[AllDayEventFlag] INTEGER  NULL",
    u"[PrivateFlag] INTEGER  NULL",
    u"[Priority] INTEGER  NULL",
    u"[ReminderTime] INTEGER  NULL",
    u"[ReminderAudio] VARCHAR(522)  NULL",
    u"[TimeZone] INTEGER  NULL",
};
constexpr std::array<const char16_t*, 2> kEventColumnsTail{
    u"[OriginalStartTime] TIMESTAMP  NULL",
    u"[Modified] TIMESTAMP  NULL",
};
constexpr auto kEventColumns =
    JoinArrays(kEventColumnsHead, kRecurrenceColumnLines, kEventColumnsTail);
constexpr const char16_t* kEventCategoryColumns[] = {
    u"[EventCategoryID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[EventCategoryName] VARCHAR(64)  NOT NULL",
    u"[Color] INTEGER  NOT NULL",
    u"[ToBeSynced] INTEGER  NULL",
    u"[IsSelected] INTEGER  NULL",
    u"[Modified] TIMESTAMP  NULL",
};
constexpr const char16_t* kFileColumns[] = {
    u"[FileID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[AlbumID] INTEGER  NULL",
    u"[NameOnPc] VARCHAR(256)  NULL",
    u"[NameOnDevice] VARCHAR(256)  NULL",
    u"[NameOn3rd] VARCHAR(256)  NULL",
    u"[ObjectIDOnPc] VARCHAR(522)  NULL",
    u"[ObjectIDOnDevice] VARCHAR(522)  NULL",
    u"[ObjectIdOn3rd] VARCHAR(522)  NULL",
    u"[LastModifiredOnPc] TIMESTAMP  NULL",
    u"[LastModifiedOnDevice] TIMESTAMP  NULL",
    u"[LastModifiedOn3rd] TIMESTAMP  NULL",
    u"[SyncAnchorOnPc] TIMESTAMP  NULL",
    u"[SyncAnchorOnDevice] TIMESTAMP  NULL",
    u"[SyncAnchorOn3rd] TIMESTAMP  NULL",
    u"[ChangeFlagOnPc] INTEGER  NULL",
    u"[ChangeFlagOnDevice] INTEGER  NULL",
    u"[ChangeFlagOn3rd] INTEGER  NULL",
    u"[TraversedFlagOnPc] BOOLEAN  NULL",
    u"[TraversedFlagOnDevice] BOOLEAN  NULL",
    u"[TraversedFlagOn3rd] BOOLEAN  NULL",
    u"[SyncingFlag] BOOLEAN  NULL",
    u"[ItemID] INTEGER  NULL",
    u"[RepeatNumOnPc] iNTEGER  NULL",
    u"[RepeatNumOnDevice] iNTEGER  NULL",
    u"[RepeatNumOn3rd] INTEGER  NULL",
    u"[LastNumOnPc] iNTEGER  NULL",
    u"[LastNumOnDevice] iNTEGER  NULL",
    u"[LastNumOn3rd] INTEGER  NULL",
    u"[ForbiddenFlag] BOOLEAN  NULL",
};
constexpr const char16_t* kIMColumns[] = {
    u"[IMID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ContactID] INTEGER  NULL",
    u"[LocationType] INTEGER  NOT NULL",
    u"[Address] VARCHAR(128)  NULL",
    u"[Protocol] VARCHAR(32)  NOT NULL",
    u"[PrimaryFlag] INTEGER  NULL",
};
constexpr const char16_t* kMostFrequentlyPlayedMusicColumns[] = {
    u"[EntryID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[Album] VARCHAR(256)  NULL",
    u"[Title] VARCHAR(128)  NULL",
    u"[Artist] VARCHAR(128)  NULL",
    u"[FullPath] VARCHAR(520)  NULL",
    u"[Counter] INTEGER  NULL",
    u"[LastPlayed] TIMESTAMP  NULL",
};
constexpr const char16_t* kMostFrequentlyPlayedPodcastColumns[] = {
    u"[EntryID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[Album] VARCHAR(256)  NULL",
    u"[Episode] VARCHAR(256)  NULL",
    u"[Time] VARCHAR(64)  NULL",
    u"[ReleaseDate] VARCHAR(64)  NULL",
    u"[Description] VARCHAR(1024)  NULL",
    u"[FullPath] VARCHAR(520)  NULL",
    u"[Counter] INTEGER  NULL",
    u"[LastPlayed] TIMESTAMP  NULL",
};
constexpr const char16_t* kPhoneNumberColumns[] = {
    u"[PhoneNumberID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ContactID] INTEGER  NULL",
    u"[LocationType] INTEGER  NOT NULL",
    u"[PhoneNumberType] INTEGER  NOT NULL",
    u"[PhoneNumber] VARCHAR(64)  NULL",
    u"[PrimaryFlag] INTEGER  NULL",
};
constexpr const char16_t* kProfileColumns[] = {
    u"[ProfileID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[IMEI] VARCHAR(64) NULL",
    u"[SN] VARCHAR(256) NULL",
    u"[RKDID] VARCHAR(64) NULL",
    u"[Model] VARCHAR(64) NULL",
    u"[ProfileName] VARCHAR(64)  NULL",
};
constexpr const char16_t* kSMSColumns[] = {
    u"[SMSID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[Sender] VARCHAR(32)  NULL",
    u"[Recipient] VARCHAR(32)  NULL",
    u"[Message] VARCHAR(512)  NULL",
    u"[Timestamp] TIMESTAMP  NULL",
    u"[FolderFlag] INTEGER  NULL",
};
constexpr const char16_t* kSyncAlbumColumns[] = {
    u"[SyncAlbumID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[SyncDataType] INTEGER  NULL",
    u"[SyncAlbumName] VARCHAR(520)  NULL",
    u"[Option] INTEGER  NULL",
};
constexpr const char16_t* kSyncOptionColumns[] = {
    u"[SyncOptionID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[SyncDataType] INTEGER  NULL",
    u"[GroupOption] INTEGER  NULL",
    u"[OptionEx0] INTEGER  NULL",
    u"[OptionEx1] INTEGER  NULL",
    u"[OptionEx2] INTEGER  NULL",
    u"[OptionEx3] INTEGER  NULL",
    u"[OptionEx4] INTEGER  NULL",
    u"[OptionEx5] INTEGER  NULL",
    u"[OptionEx6] INTEGER  NULL",
    u"[OptionEx7] INTEGER  NULL",
};
constexpr std::array<const char16_t*, 14> kTaskColumnsHead{
    u"[TaskID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ProfileID] INTEGER  NOT NULL",
    u"[Subject] VARCHAR(128)  NOT NULL",
    u"[Status] INTEGER  NULL",
    u"[CompletePercent] INTEGER  NULL",
    u"[StartDate] DATE  NULL",
    u"[EndDate] DATE  NULL",
    u"[Priority] INTEGER  NULL",
    u"[PrivateFlag] INTEGER  NULL",
    u"[TaskType] INTEGER  NULL",
    u"[Description] VARCHAR(1024)  NULL",
    u"[ReminderTime] VARCHAR(522)  NULL",
    u"[ReminderAudio] VARCHAR(522)  NULL",
    u"[DateCompleted] DATE  NULL",
};
constexpr std::array<const char16_t*, 2> kTaskColumnsTail{
    u"[Created] TIMESTAMP  NULL",
    u"[Modified] TIMESTAMP  NULL",
};
constexpr auto kTaskColumns =
    JoinArrays(kTaskColumnsHead, kRecurrenceColumnLines, kTaskColumnsTail);
constexpr const char16_t* kVerColumns[] = {
    u"[VerID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT",
    u"[VerString] VARCHAR(16)  NULL",
};
constexpr const char16_t* kWebUrlColumns[] = {
    u"[WebUrlID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL",
    u"[ContactID] INTEGER  NOT NULL",
    u"[LocationType] INTEGER  NULL",
    u"[WebUrl] VARCHAR(128)  NULL",
    u"[PrimaryFlag] INTEGER  NULL",
};

} // namespace

struct PimTable
{
    const char16_t* name;
    std::span<const char16_t* const> columns;
};

namespace
{
// In the order the schema is created.
constexpr PimTable kTables[] = {
    {u"tAddress", kAddressColumns},
    {u"tAlbum", kAlbumColumns},
    {u"tCall", kCallColumns},
    {u"tContact", kContactColumns},
    {u"tContactGroup", kContactGroupColumns},
    {u"tContactGroupMap", kContactGroupMapColumns},
    {u"tEmail", kEmailColumns},
    {u"tEvent", kEventColumns},
    {u"tEventCategory", kEventCategoryColumns},
    {u"tFile", kFileColumns},
    {u"tIM", kIMColumns},
    {u"tMostFrequentlyPlayedMusic", kMostFrequentlyPlayedMusicColumns},
    {u"tMostFrequentlyPlayedPodcast", kMostFrequentlyPlayedPodcastColumns},
    {u"tPhoneNumber", kPhoneNumberColumns},
    {u"tProfile", kProfileColumns},
    {u"tSMS", kSMSColumns},
    {u"tSyncAlbum", kSyncAlbumColumns},
    {u"tSyncOption", kSyncOptionColumns},
    {u"tTask", kTaskColumns},
    {u"tVer", kVerColumns},
    {u"tWebUrl", kWebUrlColumns},
};

// The album database's indexes on the file names; made again whenever the
// file table is made or rebuilt.
constexpr const char16_t* kFileNameIndexes[] = {
    u"CREATE INDEX IF NOT EXISTS [IDX_TFILE_1] ON [tFile](\n[NameOnPc]  ASC\n);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TFILE_2] ON [tFile](\n[NameOnDevice]  ASC\n);",
};

// The indexes the lookups by profile, contact, album and path need.
constexpr const char16_t* kLookupIndexes[] = {
    u"CREATE INDEX IF NOT EXISTS [IDX_TADDRESS_CONTACT] ON [tAddress]([ContactID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TPHONENUMBER_CONTACT] ON [tPhoneNumber]([ContactID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TEMAIL_CONTACT] ON [tEmail]([ContactID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TWEBURL_CONTACT] ON [tWebUrl]([ContactID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TIM_CONTACT] ON [tIM]([ContactID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TCONTACT_PROFILE] ON [tContact]([ProfileID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TCONTACTGROUP_PROFILE] ON [tContactGroup]([ProfileID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TCONTACTGROUPMAP_CONTACT] ON "
    u"[tContactGroupMap]([ContactID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TCONTACTGROUPMAP_GROUP] ON "
    u"[tContactGroupMap]([ContactGroupID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TEVENT_PROFILE] ON [tEvent]([ProfileID], [OriginalEventID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TEVENTCATEGORY_PROFILE] ON [tEventCategory]([ProfileID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TTASK_PROFILE] ON [tTask]([ProfileID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TSYNCOPTION_PROFILE] ON [tSyncOption]([ProfileID], "
    u"[SyncDataType]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TSYNCALBUM_PROFILE] ON [tSyncAlbum]([ProfileID], "
    u"[SyncDataType]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TALBUM_PROFILE] ON [tAlbum]([ProfileID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TFILE_ALBUM] ON [tFile]([AlbumID]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TMFPMUSIC_PATH] ON [tMostFrequentlyPlayedMusic]([ProfileID], "
    u"[FullPath]);",
    u"CREATE INDEX IF NOT EXISTS [IDX_TMFPPODCAST_PATH] ON "
    u"[tMostFrequentlyPlayedPodcast]([ProfileID], [FullPath]);",
};

constexpr const char16_t* kVersionRow = u"INSERT INTO [tVer] ([VerString]) VALUES('101111');";

std::u16string CreateTable(const PimTable& table)
{
    std::u16string statement = u"CREATE TABLE [" + std::u16string(table.name) + u"] (\n";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
    {
        statement += (i ? u",\n" : u"") + std::u16string(table.columns[i]);
    }
    return statement + u"\n);";
}

// The column names of a table, in their order.
std::vector<std::u16string> ColumnNames(const PimTable& table)
{
    std::vector<std::u16string> names;
    for (std::u16string_view line : table.columns)
    {
        names.emplace_back(line.substr(1, line.find(u']') - 1));
    }
    return names;
}

// The album tables of the versions before "101111" lack the columns of the
// third location: each is rebuilt with them and its rows carried over (the
// albums of types 6 and 7 are not).
std::vector<std::u16string> RebuildAlbums(const PimTable& table)
{
    return {u"ALTER TABLE [tAlbum] RENAME TO [tAlbum_Bak];", CreateTable(table),
            u"INSERT INTO [tAlbum] SELECT [AlbumID], [ProfileID], [Name], [PathOnPc], "
            u"[PathOnDevice], '', "
            u"[LocationOnPc],[LocationOnDevice], '', [Filter], [Recursive], [Type], [SyncAnchor] "
            u"FROM [tAlbum_Bak] "
            u"where([Type]!=6 and [Type]!=7);",
            u"DROP TABLE [tAlbum_Bak];"};
}

std::vector<std::u16string> RebuildFiles(const PimTable& table)
{
    return {u"ALTER TABLE [tFile] RENAME TO [tFile_Bak];", CreateTable(table),
            u"INSERT INTO [tFile] SELECT [FileID], [AlbumID], [NameOnPc], [NameOnDevice], '',  "
            u"[ObjectIDOnPc], "
            u"[ObjectIDOnDevice],'', [LastModifiredOnPc], [LastModifiedOnDevice], "
            u"[LastModifiredOnPc], "
            u"[SyncAnchorOnPc], [SyncAnchorOnDevice], [SyncAnchorOnPc], [ChangeFlagOnPc], "
            u"[ChangeFlagOnDevice], "
            u"[ChangeFlagOnPc], [TraversedFlagOnPc], [TraversedFlagOnDevice], [TraversedFlagOnPc], "
            u"[SyncingFlag], "
            u"[ItemID], [RepeatNumOnPc], [RepeatNumOnDevice], [RepeatNumOnPc], [LastNumOnPc], "
            u"[LastNumOnDevice], "
            u"[LastNumOnPc], [ForbiddenFlag] FROM [tFile_Bak];",
            u"DROP TABLE [tFile_Bak];"};
}

bool Named(const PimTable& table, std::u16string_view name)
{
    return name == table.name;
}

const PimTable& TableNamed(std::u16string_view name)
{
    return *std::find_if(std::begin(kTables), std::end(kTables),
                         [&](const PimTable& table) { return Named(table, name); });
}
} // namespace

HRESULT CPimSchema::Prepare()
{
    OptimizePimDatabasePerformance();
    // The file is read and changed in one transaction that holds its write
    // lock, so two openers never both make what the file lacks.
    return RunInTransaction(m_pPimStorekeep, nullptr, [this] { return UpdatePimDatabase(); });
}

void CPimSchema::OptimizePimDatabasePerformance()
{
    SendTrace("CPimManagement::OptimizePimDatabasePerformance");
    for (const char16_t* setting :
         {u"PRAGMA case_sensitive_like = 1;", u"PRAGMA temp_store = MEMORY;"})
    {
        Run(setting);
    }
    // Commits go to a write-ahead log that is synced only when it is copied
    // back into the file: a killed process loses no commit, and a power
    // loss at worst the last ones, never the file. Where the log cannot be
    // had, every commit keeps its full sync.
    CPimRows mode(m_pPimStorekeep);
    if (SUCCEEDED(mode.Run(nullptr, CPimSql(u"PRAGMA journal_mode = WAL;"))) && mode.Count() == 1 &&
        mode.Text(0) == u"wal")
    {
        Run(u"PRAGMA synchronous = NORMAL;");
    }
}

HRESULT CPimSchema::UpdatePimDatabase()
{
    SendTrace("CPimManagement::UpdatePimDatabase");
    Shape verShape = Shape::Missing;
    HRESULT hr = GetShape(TableNamed(u"tVer"), &verShape);
    std::u16string version;
    if (SUCCEEDED(hr) && verShape != Shape::Missing)
    {
        hr = GetPimDatabaseVersion(&version);
    }
    if (FAILED(hr))
    {
        return hr;
    }
    Path path = Path::Unversioned;
    if (version == kCurrentVersion)
    {
        path = Path::Current;
    }
    else if (version == u"090925")
    {
        SendTrace("CPimManagement::UpdateFrom090925Version");
        path = Path::From090925;
    }
    else if (version == u"100406" || version == u"100528")
    {
        SendTrace("CPimManagement::UpdateFrom100406Version");
        path = Path::From100406;
    }
    else if (!version.empty())
    {
        SendTrace("CPimManagement::UpdatePimDatabase.[unknown version]");
        return E_FAIL;
    }
    Statements statements;
    for (const PimTable& table : kTables)
    {
        Shape shape = Shape::Missing;
        hr = GetShape(table, &shape);
        if (SUCCEEDED(hr))
        {
            hr = PlanTable(path, table, shape, &statements);
        }
        if (FAILED(hr))
        {
            SendTrace("CPimManagement::UpdatePimDatabase.[cannot adopt]");
            return hr;
        }
    }
    if (path != Path::Current)
    {
        statements.emplace_back(kVersionRow);
    }
    statements.insert(statements.end(), std::begin(kFileNameIndexes), std::end(kFileNameIndexes));
    statements.insert(statements.end(), std::begin(kLookupIndexes), std::end(kLookupIndexes));
    for (const std::u16string& statement : statements)
    {
        hr = Run(statement);
        if (FAILED(hr))
        {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CPimSchema::PlanTable(Path path, const PimTable& table, Shape shape, Statements* statements)
{
    // A missing table is made and a table in its current shape is kept, rows
    // and all, whatever the version says. A file at the current version
    // keeps every table it has.
    if (shape == Shape::Missing)
    {
        statements->push_back(CreateTable(table));
        return S_OK;
    }
    if (path == Path::Current)
    {
        return S_OK;
    }
    if (Named(table, u"tVer"))
    {
        if (path == Path::Unversioned)
        {
            // An empty version table gets its row; one of another shape is
            // not this store's.
            return shape == Shape::Current ? S_OK : E_FAIL;
        }
        statements->push_back(u"DROP TABLE [tVer];");
        statements->push_back(CreateTable(table));
        return S_OK;
    }
    if (shape == Shape::Current)
    {
        return S_OK;
    }
    if (Named(table, u"tAlbum"))
    {
        std::ranges::move(RebuildAlbums(table), std::back_inserter(*statements));
        return S_OK;
    }
    if (Named(table, u"tFile"))
    {
        std::ranges::move(RebuildFiles(table), std::back_inserter(*statements));
        return S_OK;
    }
    if (Named(table, u"tEvent") && path == Path::From090925)
    {
        // Events changed shape after "090925": its events are dropped.
        statements->push_back(u"DROP TABLE [tEvent];");
        statements->push_back(CreateTable(table));
        return S_OK;
    }
    // A known older file keeps its other tables as they are; in a file
    // without a version, a table of another shape may be another program's
    // or a newer release's, and the file is left alone.
    return path == Path::Unversioned ? E_FAIL : S_OK;
}

HRESULT CPimSchema::GetShape(const PimTable& table, Shape* shape)
{
    CPimRows rows(m_pPimStorekeep);
    HRESULT hr = rows.Run(nullptr, CPimSql(u"PRAGMA table_info([").Sql(table.name).Sql(u"]);"));
    std::vector<std::u16string> names;
    for (LONG i = 0; SUCCEEDED(hr) && i < rows.Count(); ++i, rows.Next())
    {
        names.push_back(rows.Text(1));
    }
    *shape = names.empty()                 ? Shape::Missing
             : names == ColumnNames(table) ? Shape::Current
                                           : Shape::Other;
    return hr;
}

HRESULT CPimSchema::GetPimDatabaseVersion(std::u16string* version)
{
    SendTrace("CPimManagement::GetPimDatabaseVersion");
    CPimRows rows(m_pPimStorekeep);
    HRESULT hr = rows.Run(nullptr, CPimSql(u"SELECT VerString FROM [tVer] ORDER BY [VerID];"));
    // The last row wins.
    for (LONG i = 0; SUCCEEDED(hr) && i < rows.Count(); ++i, rows.Next())
    {
        *version = rows.Text(0);
    }
    return hr;
}

HRESULT CPimSchema::Run(std::u16string_view statement)
{
    platform::com::Bstr text(statement);
    return m_pPimStorekeep->Execute(nullptr, text.Get(), nullptr);
}

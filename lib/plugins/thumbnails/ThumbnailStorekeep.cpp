#include "lib/plugins/thumbnails/ThumbnailStorekeep.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/CacheDepth.h"
#include "lib/metadata/MetadataSchema.h"
#include "lib/metadata/MetadataTables.h"
#include "outside/Storekeep/Storekeep.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::u16string Joined(const WCHAR* folder, const char16_t* tail)
{
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/')
    {
        path += u'/';
    }
    return path + tail;
}

// A name this library made: a file name without folders, so deleting it
// cannot reach outside the cache.
bool IsPlainFileName(const WCHAR* name)
{
    if (name == nullptr || name[0] == 0)
    {
        return false;
    }
    const std::u16string text = name;
    return text.find(u'/') == std::u16string::npos && text != u"." && text != u"..";
}

bool IsEndOf(const std::u16string& name, const char16_t* ending)
{
    const std::size_t n = platform::base::WideLength(ending);
    return name.size() >= n &&
           platform::base::EqualsNoCase(name.substr(name.size() - n).c_str(), ending);
}

// A connection a closed store left open for the next store of the same file:
// a caller that makes a manager per file would otherwise open the database,
// read its schema and checkpoint it (with its flushes) for every file. The
// file it opened is held by an O_PATH descriptor, which takes no part in the
// file's locks, so a file deleted or replaced meanwhile is known for certain
// (its inode cannot be reused while held) and never written through the old
// connection.
struct IdleDatabase
{
    std::u16string strPath;
    INT hDatabase = -1;
    int nFile = -1;
    // PRAGMA data_version when it was given back: while no other connection
    // commits, the schema its store checked stands, and the next store need
    // not read it again.
    INT nDataVersion = -1;
    // What the cache folder's place gives its pictures: the base folder is
    // the same.
    CThumbnailFiles::Modes modes;
};

INT DataVersion(INT handle)
{
    const QueryRows version = RunQuery(handle, u"PRAGMA data_version;");
    return version.ok && version.rows.size() == 1 ? version.Int(0, 0) : -1;
}

bool NamesHeldFile(const IdleDatabase& idle, bool* pathFree)
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    const bool found = stat(platform::base::Utf16ToUtf8(idle.strPath).c_str(), &named) == 0;
    if (pathFree != nullptr)
    {
        *pathFree = !found;
    }
    return found && fstat(idle.nFile, &held) == 0 && held.st_nlink > 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void Retire(const IdleDatabase& idle)
{
    bool pathFree = false;
    if (NamesHeldFile(idle, &pathFree) || pathFree)
    {
        // An open handle always closes.
        static_cast<void>(Storekeep_Close(idle.hDatabase));
        close(idle.nFile);
    }
    // Another file now at the path keeps the old connection open: closing it
    // would delete the journal files of that name, which are the new file's.
}

constexpr std::size_t kIdleKept = 4;

std::atomic<bool> g_bIdleMade{false};
std::atomic<bool> g_bIdleGone{false};

class CIdleDatabases
{
public:
    ~CIdleDatabases()
    {
        g_bIdleGone = true;
        const std::lock_guard<std::mutex> hold(m_lock);
        for (const IdleDatabase& idle : m_idle)
        {
            Retire(idle);
        }
    }

    std::optional<IdleDatabase> Take(const std::u16string& path)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
        {
            if (it->strPath == path)
            {
                IdleDatabase idle = *it;
                m_idle.erase(it);
                if (NamesHeldFile(idle, nullptr))
                {
                    return idle;
                }
                Retire(idle);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    void Give(const IdleDatabase& idle)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_idle.size() >= kIdleKept)
        {
            Retire(m_idle.front());
            m_idle.erase(m_idle.begin());
        }
        m_idle.push_back(idle);
    }

private:
    std::mutex m_lock;
    std::vector<IdleDatabase> m_idle;
};

// Made by the first connection given back, so after the database library's
// own table of connections, and gone before it at exit.
CIdleDatabases& IdleDatabases()
{
    static CIdleDatabases idle;
    g_bIdleMade = true;
    return idle;
}

std::optional<IdleDatabase> TakeIdle(const std::u16string& path)
{
    return g_bIdleMade && !g_bIdleGone ? IdleDatabases().Take(path) : std::nullopt;
}

void GiveIdle(const IdleDatabase& idle)
{
    if (g_bIdleGone)
    {
        Retire(idle);
        return;
    }
    IdleDatabases().Give(idle);
}
} // namespace

CThumbnailStorekeep::CThumbnailStorekeep(const WCHAR* baseFolder)
{
    if (baseFolder != nullptr && baseFolder[0] != 0)
    {
        m_strDatabasePath = Joined(baseFolder, u"Media/Metadata.db");
        m_strCacheFolder = Joined(baseFolder, u"ThumbCache/");
    }
}

CThumbnailStorekeep::~CThumbnailStorekeep()
{
    Close();
}

BOOL CThumbnailStorekeep::Init()
{
    m_nCacheDepth = ReadCacheDepth();
    Close();
    if (m_strDatabasePath.empty())
    {
        return FALSE;
    }
    WCHAR folder[MAX_PATH] = {};
    SplitPath(m_strDatabasePath.c_str(), nullptr, folder, nullptr);
    CreateFolderTree(folder);
    bool checked = false;
    const std::optional<IdleDatabase> idle = TakeIdle(m_strDatabasePath);
    m_files.Open(m_strCacheFolder, m_nCacheDepth,
                 idle ? idle->modes : CThumbnailFiles::ModesOf(m_strCacheFolder));
    if (idle)
    {
        m_hDatabase = idle->hDatabase;
        m_nFile = idle->nFile;
        checked = idle->nDataVersion >= 0 && DataVersion(m_hDatabase) == idle->nDataVersion;
    }
    else
    {
        m_hDatabase = Storekeep_Open(m_strDatabasePath.c_str());
        if (m_hDatabase < 0)
        {
            return FALSE;
        }
        m_nFile = open(platform::base::Utf16ToUtf8(m_strDatabasePath).c_str(), O_PATH | O_CLOEXEC);
    }
    if (!checked && !PrepareSchema(m_hDatabase, m_strCacheFolder, m_nCacheDepth))
    {
        Close();
        return FALSE;
    }
    // Read now, not when the connection is given back: that may be from an
    // exit handler, after the database library's own state has gone. The
    // connection's own commits leave it as it is.
    m_nDataVersion = checked ? idle->nDataVersion : DataVersion(m_hDatabase);
    m_bOpen = TRUE;
    return TRUE;
}

void CThumbnailStorekeep::Close()
{
    if (m_bInTransaction)
    {
        Rollback();
    }
    // Only a connection that passed Init's checks serves the next store.
    if (m_hDatabase >= 0 && m_bOpen && m_nFile >= 0)
    {
        GiveIdle(IdleDatabase{m_strDatabasePath, m_hDatabase, m_nFile, m_nDataVersion,
                              m_files.FileModes()});
    }
    else
    {
        if (m_hDatabase >= 0)
        {
            // An open handle always closes.
            static_cast<void>(Storekeep_Close(m_hDatabase));
        }
        if (m_nFile >= 0)
        {
            close(m_nFile);
        }
    }
    m_hDatabase = -1;
    m_nFile = -1;
    m_nDataVersion = -1;
    m_bOpen = FALSE;
}

bool CThumbnailStorekeep::Execute(const std::u16string& sql, INT64* rowId)
{
    return ExecuteSql(m_hDatabase, sql, rowId);
}

bool CThumbnailStorekeep::Begin()
{
    m_bInTransaction = Execute(u"BEGIN IMMEDIATE;");
    return m_bInTransaction;
}

bool CThumbnailStorekeep::Commit()
{
    m_bInTransaction = false;
    if (!Execute(u"COMMIT;"))
    {
        ::Rollback(m_hDatabase);
        m_pendingFiles.clear();
        return false;
    }
    DeletePendingFiles();
    return true;
}

void CThumbnailStorekeep::Rollback()
{
    m_bInTransaction = false;
    ::Rollback(m_hDatabase);
    m_pendingFiles.clear();
}

void CThumbnailStorekeep::DeleteFilesLater(const std::u16string& fileName)
{
    m_pendingFiles.push_back(fileName);
    if (!m_bInTransaction)
    {
        DeletePendingFiles();
    }
}

void CThumbnailStorekeep::DeletePendingFiles()
{
    for (const std::u16string& name : m_pendingFiles)
    {
        CThumbnailFiles::Delete(m_files.PathOf(name.c_str()));
    }
    m_pendingFiles.clear();
}

std::u16string CThumbnailStorekeep::PathCondition(const WCHAR* name)
{
    return u"[tFile].[filePath] ='" + m_paths.Of(name) + u"'";
}

BOOL CThumbnailStorekeep::FindThumbnail(const WCHAR* name, const FILETIME& time, UINT64 size,
                                        WCHAR* path, INT* sourceCode, BYTE* usableFile)
{
    if (usableFile != nullptr)
    {
        *usableFile = 0;
    }
    if (!m_bOpen || name == nullptr || name[0] == 0)
    {
        return FALSE;
    }
    const QueryRows rows = RunQuery(
        m_hDatabase, u"SELECT [fileID], [filePath], [fileModifyTime], [fileSizeL], [albumArtID] "
                     u"FROM [tFile] WHERE (" +
                         PathCondition(name) + u" AND [tFile].[setAlbumArt] = '1');");
    if (!rows.ok || rows.rows.empty())
    {
        return FALSE;
    }
    if (rows.rows.size() > 1)
    {
        // Rows that stay (the write lock not had, a failed commit) are met,
        // and dropped, by the next lookup.
        if (Begin())
        {
            for (std::size_t i = 0; i < rows.rows.size(); ++i)
            {
                DropFileRow(rows.Int(i, 0), rows.Int(i, 4));
            }
            [[maybe_unused]] const bool dropped = Commit();
        }
        return FALSE;
    }
    if (!IsFreshRow(rows.Text(0, 2), rows.Text(0, 3), time, size))
    {
        return FALSE; // the row goes when the source is stored again
    }
    const INT albumArtId = rows.Int(0, 4);
    if (albumArtId <= 0)
    {
        return TRUE;
    }
    if (GetAlbumArtFile(albumArtId, path, sourceCode, usableFile))
    {
        return TRUE;
    }
    DeleteAlbumArt(albumArtId); // its file is gone or empty
    return FALSE;
}

bool CThumbnailStorekeep::GetAlbumArtFile(INT albumArtId, WCHAR* path, INT* sourceCode,
                                          BYTE* usableFile)
{
    const QueryRows rows =
        RunQuery(m_hDatabase,
                 platform::base::Format(u"SELECT [albumArtID], [albumArtGUID], [extractFrom] FROM "
                                        u"[tAlbumArt] WHERE ([tAlbumArt].albumArtID ='%d');",
                                        albumArtId));
    if (!rows.ok || rows.rows.size() != 1 || !IsPlainFileName(rows.Text(0, 1)))
    {
        return false;
    }
    const std::u16string file = m_files.PathOf(rows.Text(0, 1));
    if (file.size() >= MAX_PATH || !CThumbnailFiles::IsUsable(file))
    {
        return false;
    }
    if (usableFile != nullptr)
    {
        *usableFile = 1;
    }
    if (sourceCode != nullptr)
    {
        *sourceCode = rows.Int(0, 2);
    }
    // The file's path fits: it was checked above.
    if (path != nullptr)
    {
        [[maybe_unused]] const bool whole = platform::base::CopyWhole(path, MAX_PATH, file);
    }
    return true;
}

BOOL CThumbnailStorekeep::SaveThumbnail(IStream* stream, const WCHAR* name, const FILETIME& time,
                                        UINT64 size, const WCHAR* extension, UINT64 offset,
                                        INT sourceCode, WCHAR* path)
{
    STATSTG stat{};
    if (!m_bOpen || stream == nullptr || name == nullptr || name[0] == 0 || extension == nullptr ||
        stream->Stat(&stat, STATFLAG_NONAME) != S_OK || stat.cbSize <= offset)
    {
        return FALSE;
    }
    const std::u16string fileName =
        platform::base::GuidToString(platform::base::CreateGuid()) + extension;
    const std::u16string file = m_files.PathOf(fileName.c_str());
    if (file.empty() || file.size() >= MAX_PATH ||
        !m_files.Write(stream, offset, stat.cbSize, file))
    {
        return FALSE;
    }
    if (!RecordThumbnail(name, time, size, fileName, sourceCode))
    {
        CThumbnailFiles::Delete(file);
        return FALSE;
    }
    // The file's path fits: it was checked before the file was written.
    if (path != nullptr)
    {
        [[maybe_unused]] const bool whole = platform::base::CopyWhole(path, MAX_PATH, file);
    }
    return TRUE;
}

bool CThumbnailStorekeep::RecordThumbnail(const WCHAR* name, const FILETIME& time, UINT64 size,
                                          const std::u16string& fileName, INT sourceCode)
{
    if (!Begin())
    {
        return false;
    }
    // Every file gets its album-art row, whatever code its maker reported:
    // a thumbnail that was made is never recorded as none.
    INT64 albumArtId = 0;
    if (!Execute(u"INSERT INTO [tAlbumArt]([albumArtGUID], [extractFrom]) VALUES('" +
                     Quoted(fileName.c_str()) + platform::base::Format(u"', '%d');", sourceCode),
                 &albumArtId) ||
        albumArtId <= 0 || !StoreFileRow(name, time, size, static_cast<INT>(albumArtId)))
    {
        Rollback();
        return false;
    }
    return Commit();
}

BOOL CThumbnailStorekeep::RecordNoThumbnail(const WCHAR* name, const FILETIME& time, UINT64 size)
{
    if (!m_bOpen || !IsAudioFileName(name) || !Begin())
    {
        return FALSE;
    }
    if (!StoreFileRow(name, time, size, 0))
    {
        Rollback();
        return FALSE;
    }
    return Commit() ? TRUE : FALSE;
}

CThumbnailStorekeep::FileRow CThumbnailStorekeep::FindFileRow(const WCHAR* name,
                                                              const FILETIME& time, UINT64 size)
{
    const QueryRows rows =
        RunQuery(m_hDatabase, u"SELECT [fileID], [fileModifyTime], [fileSizeL], [albumArtID] "
                              u"FROM [tFile] WHERE (" +
                                  PathCondition(name) + u");");
    if (!rows.ok || rows.rows.empty())
    {
        return {};
    }
    if (rows.rows.size() == 1 && IsFreshRow(rows.Text(0, 1), rows.Text(0, 2), time, size))
    {
        return FileRow{rows.Int(0, 0), rows.Int(0, 3)};
    }
    // Duplicates, or the row of an older state of the source.
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
    {
        DropFileRow(rows.Int(i, 0), rows.Int(i, 3));
    }
    return {};
}

bool CThumbnailStorekeep::StoreFileRow(const WCHAR* name, const FILETIME& time, UINT64 size,
                                       INT albumArtId)
{
    const FileRow row = FindFileRow(name, time, size);
    if (row.fileId == 0)
    {
        return Execute(u"INSERT INTO [tFile]([filePath], [fileModifyTime], [fileSizeL], "
                       u"[albumArtID], [setAlbumArt]) VALUES('" +
                       m_paths.Of(name) + u"', '" + TimeText(time) +
                       platform::base::Format(u"', '%llu', '%d', '1');",
                                              static_cast<unsigned long long>(size), albumArtId));
    }
    if (!Execute(platform::base::Format(u"UPDATE [tFile] SET [albumArtID] ='%d', [SetAlbumArt] "
                                        u"='1' WHERE [tFile].[fileID] ='%d';",
                                        albumArtId, row.fileId)))
    {
        return false;
    }
    if (row.albumArtId != albumArtId)
    {
        ReleaseAlbumArt(row.albumArtId);
    }
    return true;
}

void CThumbnailStorekeep::DropFileRow(INT fileId, INT albumArtId)
{
    if (Execute(
            platform::base::Format(u"DELETE FROM [tFile] WHERE ([tFile].[fileID]='%d');", fileId)))
    {
        ReleaseAlbumArt(albumArtId);
    }
}

void CThumbnailStorekeep::ReleaseAlbumArt(INT albumArtId)
{
    if (albumArtId <= 0)
    {
        return;
    }
    const QueryRows users = RunQuery(
        m_hDatabase,
        platform::base::Format(u"SELECT count(*) FROM [tFile] WHERE [tFile].[albumArtID] ='%d';",
                               albumArtId));
    if (users.ok && users.rows.size() == 1 && users.Int(0, 0) == 0)
    {
        DeleteAlbumArt(albumArtId);
    }
}

void CThumbnailStorekeep::DeleteAlbumArt(INT albumArtId)
{
    const QueryRows art = RunQuery(
        m_hDatabase, platform::base::Format(u"SELECT [albumArtGUID] FROM [tAlbumArt] WHERE "
                                            u"([tAlbumArt].[albumArtID] ='%d');",
                                            albumArtId));
    if (!Execute(platform::base::Format(
            u"DELETE FROM [tAlbumArt] WHERE ([tAlbumArt].[albumArtID]='%d');", albumArtId)))
    {
        return;
    }
    for (std::size_t i = 0; art.ok && i < art.rows.size(); ++i)
    {
        if (IsPlainFileName(art.Text(i, 0)))
        {
            DeleteFilesLater(art.Text(i, 0));
        }
    }
}

BOOL CThumbnailStorekeep::IsAudioFileName(const WCHAR* name)
{
    if (name == nullptr || platform::base::WideLength(name) < 4)
    {
        return FALSE;
    }
    static constexpr const char16_t* kEndings[] = {u".wma", u".mp3", u".m4a", u".mid",
                                                   u".ogg", u".aac", u".amr", u".midi"};
    const std::u16string text = name;
    for (const char16_t* ending : kEndings)
    {
        if (IsEndOf(text, ending))
        {
            return TRUE;
        }
    }
    return FALSE;
}

#pragma once

// The thumbnail cache: picture files below "ThumbCache/" of the base folder
// and their rows in the media database "Media/Metadata.db", which the
// metadata service keeps in the same file.
//
// Guarantees: the database is rebuilt only when it holds our schema of
// another version (and no other opener rebuilt it first); someone else's
// file at that place, a file that cannot be opened and one that is locked
// fail Init and are left byte for byte as they are. Rows are judged by the metadata service's
// stored forms (the UTC time text, the full 64-bit size), so a row that service holds fresh is
// never taken for stale here. Every change of rows is one transaction; a cache file no row names
// any more is deleted, and a file is recorded only once it is whole. Not guaranteed: one object
// serves one thread; another connection's writes are waited for only as long as the database's busy
// wait. Cost: a lookup is one or two indexed queries; a save writes one file and one transaction;
// a closed store leaves its connection open (a few per process) for the next store of the file,
// which reads the schema again only when another connection wrote the file meanwhile, and takes
// the modes of the cache folder's place it read.

#include "lib/metadata/MetadataSchema.h"
#include "lib/plugins/thumbnails/ThumbnailFiles.h"
#include "platform/base/time.h"
#include "platform/base/wintypes.h"
#include "platform/com/stream.h"

#include <string>
#include <vector>

class CThumbnailStorekeep
{
public:
    explicit CThumbnailStorekeep(const WCHAR* baseFolder);
    ~CThumbnailStorekeep();
    CThumbnailStorekeep(const CThumbnailStorekeep&) = delete;
    CThumbnailStorekeep& operator=(const CThumbnailStorekeep&) = delete;

    [[nodiscard]] BOOL Init();

    // Whether the source is known with exactly this time and size.
    // When it has a usable cache file, the path (260 units) and the source
    // code are written out and `usableFile` set; a source known to have no
    // thumbnail leaves the path empty. Outputs other than the path may be null.
    [[nodiscard]] BOOL FindThumbnail(const WCHAR* name, const FILETIME& time, UINT64 size,
                                     WCHAR* path, INT* sourceCode, BYTE* usableFile);
    // Copies the stream from `offset` into a new cache file named with the
    // picture type's extension (".jpg", ".png", ...) and records it for the
    // source; the path (260 units) receives the cache file. FALSE, with
    // nothing left behind, when the stream is empty or cannot be read whole,
    // or the file cannot be written or recorded.
    [[nodiscard]] BOOL SaveThumbnail(IStream* stream, const WCHAR* name, const FILETIME& time,
                                     UINT64 size, const WCHAR* extension, UINT64 offset,
                                     INT sourceCode, WCHAR* path);
    // Records an audio source as having no thumbnail until it changes.
    [[nodiscard]] BOOL RecordNoThumbnail(const WCHAR* name, const FILETIME& time, UINT64 size);

    static BOOL IsAudioFileName(const WCHAR* name);
    int CacheDepth() const { return m_nCacheDepth; }
    const std::u16string& CacheFolder() const { return m_strCacheFolder; }

private:
    struct FileRow
    {
        INT fileId = 0;
        INT albumArtId = 0;
    };

    void Close();
    std::u16string PathCondition(const WCHAR* name);
    [[nodiscard]] bool Execute(const std::u16string& sql, INT64* rowId = nullptr);
    [[nodiscard]] bool Begin();
    [[nodiscard]] bool Commit();
    void Rollback();
    [[nodiscard]] bool GetAlbumArtFile(INT albumArtId, WCHAR* path, INT* sourceCode,
                                       BYTE* usableFile);
    [[nodiscard]] bool RecordThumbnail(const WCHAR* name, const FILETIME& time, UINT64 size,
                                       const std::u16string& fileName, INT sourceCode);
    // The source's row with this time and size; other rows of its path go.
    FileRow FindFileRow(const WCHAR* name, const FILETIME& time, UINT64 size);
    [[nodiscard]] bool StoreFileRow(const WCHAR* name, const FILETIME& time, UINT64 size,
                                    INT albumArtId);
    void DropFileRow(INT fileId, INT albumArtId);
    // Deletes the album-art row and its file once no file row names it.
    void ReleaseAlbumArt(INT albumArtId);
    // Deletes the album-art row and its file.
    void DeleteAlbumArt(INT albumArtId);
    void DeleteFilesLater(const std::u16string& fileName);
    void DeletePendingFiles();

    std::u16string m_strDatabasePath;
    std::u16string m_strCacheFolder;
    INT m_hDatabase = -1;
    int m_nFile = -1;        // the database file, held while the connection is open
    INT m_nDataVersion = -1; // PRAGMA data_version once Init's checks passed
    BOOL m_bOpen = FALSE;
    int m_nCacheDepth = 2;
    bool m_bInTransaction = false;
    std::vector<std::u16string> m_pendingFiles;
    CThumbnailFiles m_files;
    CStoredPaths m_paths;
};

#pragma once

// Small helpers that the session, the category kinds and the playlist
// files share: mapping a path to a view's real form (creating the folders
// it lacks), splitting and rebasing paths, the temporary files of new
// playlist content, and automation dates.

#include "lib/categories/model/ByteStream.h"
#include "platform/base/time.h"
#include "platform/fs/path_case.h"
#include "platform/fs/writer_temporary.h"

#include <string>
#include <string_view>
#include <sys/types.h>

class CComFileSys;

// The view's real form of the path: relative paths are taken from the
// root ("/" is put in front), the longest existing part is looked up and
// the missing folders below it are created through the view. False when
// the lookup or a creation fails.
bool ResolvePath(CComFileSys& view, std::u16string_view path, std::u16string* pOut);

// Folder (without the last "/") and name of a path; both empty when it
// holds no "/". False for an empty path.
bool SplitCategoryPath(std::u16string_view path, std::u16string* pFolder, std::u16string* pName);

// Whether the path is the folder or lies below it, names compared by the rule.
bool IsPathAtOrBelowBy(std::u16string_view path, std::u16string_view folder,
                       platform::fs::PathCase rule);

// The path with the folder prefix replaced: new folder, one "/" where
// neither side brings one, then the rest after the old folder.
std::u16string RebasePath(std::u16string_view path, std::u16string_view oldFolder,
                          std::u16string_view newFolder);

// The new content of a playlist file on its way into place (a view's
// CopyFile takes it from a path): a file in the user's temporary folder
// that has no name at all where the file system allows it (the path then
// names the open file, /proc/self/fd/N), so a save that is killed leaves
// nothing; elsewhere it has a temporary name that goes with the object
// unless a view moved the file away, and what a killed save left under
// such a name goes with the next save (platform/fs/writer_temporary.h).
class CTempFile
{
public:
    CTempFile();
    ~CTempFile();
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    bool IsOpen() const { return m_pStream != nullptr; }
    IByteStream& Stream() { return *m_pStream; }
    // Flushes and closes the stream; false when a write failed.
    [[nodiscard]] bool Close();
    // The path that names the file once it is closed; empty before.
    const std::u16string& Path() const { return m_strPath; }

private:
    platform::fs::CWriterTemporary m_file;
    ByteStreamPtr m_pStream;
    std::u16string m_strPath;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// The debugger line for an entry the file cache did not take: the tree
// shows it all the same, the next refresh pass tries again.
void NoteNotCached(std::u16string_view path);

// An automation date as calendar time with its milliseconds, the seconds
// truncated rather than rounded.
bool DateToSystemTime(DATE date, SYSTEMTIME* pOut);

// A field of the caller's record, read up to its end, terminated or not.
inline std::u16string FieldText(const WCHAR* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != 0)
    {
        ++length;
    }
    return std::u16string(field, length);
}

// Reports an error through the caller's optional out parameter.
inline void SetError(int* pError, int error)
{
    if (pError != nullptr)
    {
        *pError = error;
    }
}

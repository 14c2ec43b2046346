#pragma once

// Small helpers that the session, the category kinds and the playlist
// files share: mapping a path to a view's real form (creating the folders
// it lacks), splitting and rebasing paths, temporary files for new
// playlist content, and automation dates.

#include "lib/categories/model/ByteStream.h"
#include "platform/base/time.h"

#include <string>
#include <string_view>

class CComFileSys;

// The view's real form of the path: relative paths are taken from the
// root ("/" is put in front), the longest existing part is looked up and
// the missing folders below it are created through the view. False when
// the lookup or a creation fails.
bool ResolvePath(CComFileSys& view, std::u16string_view path, std::u16string* pOut);

// Folder (without the last "/") and name of a path; both empty when it
// holds no "/". False for an empty path.
bool SplitCategoryPath(std::u16string_view path, std::u16string* pFolder, std::u16string* pName);

// The path with the folder prefix replaced: new folder, one "/" where
// neither side brings one, then the rest after the old folder.
std::u16string RebasePath(std::u16string_view path, std::u16string_view oldFolder,
                          std::u16string_view newFolder);

// A new file in the user's temporary folder, made by mkstemp (a name
// nobody can guess or take first) and open for writing. The file is
// removed when the object goes, unless a view has moved it into place.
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
    bool Close();
    const std::u16string& Path() const { return m_strPath; }

private:
    std::u16string m_strPath;
    ByteStreamPtr m_pStream;
};

// An automation date as calendar time with its milliseconds, the seconds
// truncated rather than rounded.
bool DateToSystemTime(DATE date, SYSTEMTIME* pOut);

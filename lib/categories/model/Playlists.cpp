/*
 * Reads a playlist file into file nodes and writes it back, together with the lines that could not
 * be shown. ReadPlaylist turns each entry into a file in m_ppFiles or a line in m_keptEntries,
 * with notes going to m_notes, and WritePlaylist merges the three again. Kept lines are placed by
 * counting the files before them, so that list must stay sorted and follow each single removal.
 * SaveChanges writes a temporary file and has the view copy it into place. A side file beside the
 * playlist carries the operation state.
 */
#include "lib/categories/model/Playlists.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr char kAttributesMarker[4] = {'r', 't', 't', 'a'};
// LoadAttributes restores bits 0 to 11 only, although OnUnlocked stores the full 32-bit word.
constexpr int kStoredStateBits = 12;

// A short read counts as failure, so a truncated side file is refused.
bool ReadExactly(IByteStream& stream, void* buffer, ULONG count)
{
    ULONG read = 0;
    return SUCCEEDED(stream.Read(buffer, count, &read)) && read == count;
}
} // namespace

CPlaylists::CPlaylists(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CCategory(pView, pIndex, path), m_notes(PathRule())
{
    // The dot is part of the value, since file names are built by appending it to the label.
    m_szPlaylistExt = u".pls";
    SetTypeKey(u"DYRPlaylist");
}

CPlaylists::~CPlaylists()
{
    // The scan frames hold plain pointers, which destroying their vector would not release.
    EndLibraryScan();
}

const IPlaylistCodec& CPlaylists::Codec() const
{
    static const CPlsCodec codec;
    return codec;
}

int CPlaylists::GetNum(bool categories)
{
    // Asking for a count can write the file. A failed save leaves m_bModified set, so the next
    // call tries again.
    if (m_bModified && m_bAutoSave)
    {
        SaveChanges();
    }
    return CCategory::GetNum(categories);
}

// The type behind value depends on id: one byte for 3 and 4, a NUL-terminated text for 7.
// Parameters 4 and 7 also go down to the sub-categories, while 3 stays here.
bool CPlaylists::SetParam(int id, const void* value)
{
    if (value == nullptr)
    {
        return false;
    }
    switch (id)
    {
    case 3:
        m_bFolderView = *static_cast<const BYTE*>(value) != 0;
        return true;
    case 4:
        for (CCategory* pCategory : m_ppCategories)
        {
            pCategory->SetParam(4, value);
        }
        m_bFolderMode = *static_cast<const BYTE*>(value) != 0;
        return true;
    case 7:
        for (CCategory* pCategory : m_ppCategories)
        {
            pCategory->SetParam(7, value);
        }
        m_szPlaylistExt = static_cast<const WCHAR*>(value);
        return true;
    default:
        return CCategory::SetParam(id, value);
    }
}

bool CPlaylists::HasOwnExtension(std::u16string_view name) const
{
    // The strict size test refuses a bare extension: ".pls" has 4 characters and fails, "a.pls"
    // has 5 and passes.
    return name.size() > m_szPlaylistExt.size() && EndsWithNoCase(name, m_szPlaylistExt);
}

bool CPlaylists::CanHoldPath(std::u16string_view path) const
{
    // The library and folder categories write no playlist file, so the limits of a line do not
    // bind them.
    return IsLibraryList() || m_bFolderCategory || FitsOnOneLine(path);
}

bool CPlaylists::IsInPlaylistFolder(std::u16string_view path) const
{
    return IsAtOrBelow(path, m_szCategoryPath);
}

UINT64 CPlaylists::GetTotalSize()
{
    return SumSizes(IsLibraryList());
}

void CPlaylists::ClearChildren()
{
    EndLibraryScan();
    // Kept lines are positioned by counting files, so they mean nothing once the files are gone.
    m_keptEntries.clear();
    m_notes.Clear();
    CCategory::ClearChildren();
}

void CPlaylists::LoadFiles()
{
    if (IsLibraryList())
    {
        StartLibraryScan();
        return;
    }
    if (m_bFolderCategory)
    {
        return;
    }
    if (IsRoot())
    {
        // The root stands for the playlist folder; it has no file to read.
        if (GetView() != nullptr && GetView()->IsItemExist(GetPath(), true))
        {
            m_bLoaded = true;
        }
        return;
    }
    ReadPlaylist();
    // Set even when the file could not be opened; m_bUnreadable then tells an existing file from
    // an absent one.
    m_bLoaded = true;
}

// Several nodes can carry one path, so the index is searched for a file node that the library
// owns. The visitor cannot stop the walk, hence the null test that keeps the first match. The
// library itself, or a tree without one, gets null.
CFileNode* CPlaylists::LibraryFileOf(std::u16string_view path)
{
    CPlaylists* pLibrary = GetLibrary();
    CFileNode* pFound = nullptr;
    if (pLibrary != nullptr && pLibrary != this)
    {
        GetIndex()->ForEachWithPath(path,
                                    [&](CBaseNode* pNode)
                                    {
                                        if (pFound == nullptr && !pNode->IsCategory() &&
                                            static_cast<CFileNode*>(pNode)->IsOwnedBy(pLibrary))
                                        {
                                            pFound = static_cast<CFileNode*>(pNode);
                                        }
                                    });
    }
    return pFound;
}

// Stamps the line with the number of files shown so far: after files A and B, a missing C gets 2
// and is written back behind B. Calling it in reading order keeps the list sorted.
void CPlaylists::Keep(std::string value)
{
    // Notes before an entry that is not shown stay before it.
    for (std::string& note : m_notes.TakePending())
    {
        m_keptEntries.push_back({m_ppFiles.size(), std::move(note)});
    }
    m_keptEntries.push_back({m_ppFiles.size(), std::move(value)});
}

// In /m/lists/a.pls the entry "../x.mp3" gives /m/x.mp3, while an absolute entry is returned as
// written. Empty text or invalid UTF-8 gives nullopt, and ReadPlaylist then keeps the raw line.
std::optional<std::u16string> CPlaylists::EntryPath(std::string_view value) const
{
    std::optional<std::u16string> entry = platform::base::Utf8ToUtf16Strict(value);
    if (!entry || entry->empty())
    {
        return std::nullopt;
    }
    // Relative entries name files beside the playlist.
    if (entry->front() != u'/')
    {
        *entry = platform::fs::WideFromPath(
            platform::fs::PathFromWide(JoinPath(ParentOfPath(GetPath()), *entry))
                .lexically_normal());
    }
    return entry;
}

std::optional<std::string> CPlaylists::RebasedEntry(std::string_view value,
                                                    std::u16string_view oldFolder,
                                                    std::u16string_view newFolder) const
{
    const std::optional<std::u16string> path = EntryPath(value);
    // The size test leaves out an entry that names the old folder itself.
    if (!path || path->size() <= oldFolder.size() || !IsAtOrBelow(*path, oldFolder))
    {
        return std::nullopt;
    }
    const std::u16string rebased = RebasePath(*path, oldFolder, newFolder);
    // EntryPath has already refused empty text, so front() is valid here.
    if (value.front() == '/')
    {
        return platform::base::Utf16ToUtf8(rebased);
    }
    // An entry written relative to the playlist stays relative.
    const std::filesystem::path relative = platform::fs::PathFromWide(rebased).lexically_relative(
        platform::fs::PathFromWide(ParentOfPath(GetPath())));
    // lexically_relative gives an empty path when it finds no relative form; the full path is used
    // then.
    return relative.empty() ? platform::base::Utf16ToUtf8(rebased) : relative.string();
}

bool CPlaylists::RebaseKeptLines(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    bool rebased = false;
    for (KeptEntry& entry : m_keptEntries)
    {
        if (std::optional<std::string> value = RebasedEntry(entry.strValue, oldFolder, newFolder))
        {
            entry.strValue = std::move(*value);
            rebased = true;
        }
    }
    const auto rewrite = [&](std::string_view written)
    { return RebasedEntry(written, oldFolder, newFolder); };
    // Rebase stands left of the || so that the notes are handled even when a kept entry has
    // already changed.
    rebased = m_notes.Rebase(oldFolder, newFolder, rewrite) || rebased;
    return rebased;
}

void CPlaylists::ReadPlaylist()
{
    if (m_bModified && m_bAutoSave)
    {
        SaveChanges();
    }
    // A second reading replaces what the first one gave.
    while (!m_ppFiles.empty())
    {
        // The base version is enough here: the kept positions need no adjusting because the list
        // is cleared next.
        CCategory::RemoveFileAt(static_cast<int>(m_ppFiles.size()) - 1);
    }
    m_keptEntries.clear();
    m_notes.Clear();
    CComFileSys* pView = GetView();
    ByteStreamPtr pStream = pView->OpenStream(GetPath(), 0, 2);
    // Recomputed on each reading: an absent file leaves it false, so a save may create one, and a
    // later successful open lifts the block.
    m_bUnreadable = pStream == nullptr && pView->IsItemExist(GetPath(), false);
    if (pStream == nullptr)
    {
        return;
    }
    const IPlaylistCodec& codec = Codec();
    CLineReader reader(*pStream);
    codec.ReadHeader(reader);
    bool anyEntry = false;
    while (std::optional<std::string> value = codec.ReadEntry(reader))
    {
        if (codec.IsNote(*value))
        {
            // Only notes before the first entry can belong to the head. Others wait until AttachTo
            // or Keep places them with the entry that follows.
            if (!anyEntry && codec.IsHeadNote(*value))
            {
                m_notes.AddHeadNote(std::move(*value));
            }
            else
            {
                m_notes.AddPending(std::move(*value));
            }
            continue;
        }
        // Set before the entry is judged, so an entry that is merely kept also ends the head.
        anyEntry = true;
        std::optional<std::u16string> entry = EntryPath(*value);
        if (!entry)
        {
            Keep(std::move(*value));
            continue;
        }
        const std::u16string path = std::move(*entry);
        if (!IsSupportedFile(path))
        {
            Keep(std::move(*value));
            continue;
        }
        // A file the library holds was there when the library was scanned:
        // its node serves without asking the view again.
        if (CFileNode* pKnown = m_bNoLibrary || m_bUniqueEntries ? nullptr : LibraryFileOf(path))
        {
            // Lists without a library or with unique entries skip this shortcut and take their own
            // ways of adding below.
            AddFile(nullptr, pKnown);
            m_notes.AttachTo(path, *value, platform::base::Utf16ToUtf8(path));
            continue;
        }
        std::u16string id;
        if (!pView->GetIDByPath(path, id, false))
        {
            Keep(std::move(*value));
            continue;
        }
        FileItemInfo record;
        if (pView->GetItemInfo(id, record) != kViewOk)
        {
            // A file without readable properties is still listed, with its name and folder derived
            // from the id.
            record.strPath = id;
            record.strName = NameOfPath(id);
            record.strThirdPath = ParentOfPath(id);
        }
        else if (record.bHidden)
        {
            Keep(std::move(*value));
            continue;
        }
        // Stays false when no library node can be had, so the line is kept instead of dropped.
        bool added = false;
        if (m_bNoLibrary)
        {
            added = AddFile(&record, nullptr);
        }
        else if (CFileNode* pShared = GetOrAddLibraryFile(record, nullptr))
        {
            added = m_bUniqueEntries ? FindOrAddChild(record, false, nullptr) != nullptr
                                     : AddFile(&record, pShared);
        }
        if (!added)
        {
            Keep(std::move(*value));
        }
        else
        {
            // Remembers the entry's own text, from which WritePlaylist can restore a relative form
            // instead of the full path.
            m_notes.AttachTo(path, *value, platform::base::Utf16ToUtf8(path));
        }
    }
    // Notes after the last entry stay at the end.
    for (std::string& note : m_notes.TakePending())
    {
        m_keptEntries.push_back({m_ppFiles.size(), std::move(note)});
    }
}

// Merges files and kept lines by position: files A and B with a kept line at nBefore 1 come out as
// A, the kept line, B. Both draw on one counter, so the entry numbers run on without gaps.
bool CPlaylists::WritePlaylist(IByteStream& stream)
{
    const IPlaylistCodec& codec = Codec();
    if (!codec.WriteHeader(stream))
    {
        return false;
    }
    for (const std::string& note : m_notes.HeadNotes())
    {
        if (!WriteLine(stream, note))
        {
            return false;
        }
    }
    m_notes.BeginSave();
    int written = 0;
    std::size_t kept = 0;
    // The cursor only moves forward, which is why m_keptEntries must be sorted by nBefore.
    auto writeKept = [&](std::size_t before)
    {
        for (; kept < m_keptEntries.size() && m_keptEntries[kept].nBefore <= before; ++kept)
        {
            if (!codec.WriteEntry(stream, m_keptEntries[kept].strValue, written++))
            {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < m_ppFiles.size(); ++i)
    {
        if (!writeKept(i))
        {
            return false;
        }
        std::u16string path;
        if (!m_ppFiles[i]->GetDisplayPath(path))
        {
            continue;
        }
        const CPlaylistNotes::Form* pForm = m_notes.NextForm(path);
        if (pForm != nullptr)
        {
            for (const std::string& note : pForm->notes)
            {
                if (!WriteLine(stream, note))
                {
                    return false;
                }
            }
        }
        const std::string value = pForm != nullptr && !pForm->strWritten.empty()
                                      ? pForm->strWritten
                                      : platform::base::Utf16ToUtf8(path);
        if (!codec.WriteEntry(stream, value, written++))
        {
            return false;
        }
    }
    // The largest size_t lets all remaining kept lines through. The footer comes last because it
    // takes the final count.
    return writeKept(static_cast<std::size_t>(-1)) && codec.WriteFooter(stream, written);
}

bool CPlaylists::SaveChanges()
{
    // Cleared even if the save is then refused, whereas m_bModified is cleared only after a
    // successful copy.
    m_nPendingUpdates = 0;
    CComFileSys* pView = GetView();
    if (pView == nullptr || IsRoot() || pView->IsBusy() || m_bPathFromParent || m_bUnreadable)
    {
        return false;
    }
    if (IsLibraryList() || m_bFolderCategory)
    {
        return true;
    }
    CTempFile temp;
    std::u16string folder;
    // Close is checked because a write error may surface only there, and the copy below reads the
    // file by its path.
    if (!temp.IsOpen() || !WritePlaylist(temp.Stream()) || !temp.Close() ||
        !pView->GetPathID(GetPath(), folder))
    {
        return false;
    }
    // The file keeps its own name as long as it is this playlist's.
    const std::u16string ownName(NameOfPath(GetPath()));
    // Case is ignored, so "rock.PLS" keeps its spelling under the label "Rock". After a change of
    // extension to ".abc" the same playlist is saved as "Rock.abc".
    const std::u16string name = platform::base::EqualsNoCase(ownName, GetLabel() + m_szPlaylistExt)
                                    ? ownName
                                    : GetLabel() + m_szPlaylistExt;
    std::u16string newPath;
    if (pView->CopyFile(nullptr, temp.Path(), folder, name, &newPath) != kViewOk)
    {
        return false;
    }
    // Later reads and saves must go to the file just written, whose name may have changed.
    SetPath(newPath);
    m_bModified = false;
    return true;
}

// Kept lines behind the removed file move up by one: removing index 1 turns nBefore 3 into 2,
// while 1 stays, as that line stands before the file.
void CPlaylists::RemoveFileAt(int index)
{
    for (KeptEntry& entry : m_keptEntries)
    {
        if (entry.nBefore > static_cast<std::size_t>(index))
        {
            --entry.nBefore;
        }
    }
    CCategory::RemoveFileAt(index);
}

// Must run before RemoveFileAt for the same index. Inserting ahead of the first larger nBefore
// keeps the list sorted: with A, B, C and B missing, B is kept at 1 and is written between A and
// C.
void CPlaylists::KeepFileAt(std::size_t index)
{
    std::u16string path;
    if (!m_ppFiles[index]->GetDisplayPath(path))
    {
        return;
    }
    auto at = std::find_if(m_keptEntries.begin(), m_keptEntries.end(),
                           [index](const KeptEntry& entry) { return entry.nBefore > index; });
    m_keptEntries.insert(at, {index, platform::base::Utf16ToUtf8(path)});
}

bool CPlaylists::PruneMissingFiles(std::u16string_view /*path*/)
{
    if (!IsRoot() || GetView() == nullptr)
    {
        return false;
    }
    for (CPlaylists* pPlaylist : Playlists())
    {
        bool lost = false;
        // Going backwards keeps the indexes still to be visited unchanged by a removal.
        for (std::size_t i = pPlaylist->m_ppFiles.size(); i-- > 0;)
        {
            if (!GetView()->IsItemExist(pPlaylist->m_ppFiles[i]->GetPath(), false))
            {
                // The line stays in the file: the file may come back.
                pPlaylist->KeepFileAt(i);
                pPlaylist->RemoveFileAt(static_cast<int>(i));
                lost = true;
            }
        }
        if (lost)
        {
            // Only m_bChanged is set, so pruning does not by itself make the playlist due for
            // saving.
            pPlaylist->m_bChanged = true;
        }
    }
    return true;
}

// Fills out before looking for the file, so false with a path in out means that the side file does
// not exist yet. With ".pls", /m/a.pls gives /m/a.attr.
bool CPlaylists::GetAttributesPath(std::u16string& out)
{
    const std::u16string& path = GetPath();
    if (IsLibraryList() || IsExternCollection() ||
        path.size() + m_szPlaylistExt.size() >= MAX_PATH || path.size() <= m_szPlaylistExt.size())
    {
        return false;
    }
    out = path.substr(0, path.size() - m_szPlaylistExt.size()) + u".attr";
    return GetView() != nullptr && GetView()->IsItemExist(out, false);
}

bool CPlaylists::OnUnlocked()
{
    std::u16string path;
    // Whether the side file exists does not matter here; an empty path means that this category
    // can have none.
    GetAttributesPath(path);
    if (path.empty() || GetView() == nullptr)
    {
        return false;
    }
    ByteStreamPtr pStream = GetView()->OpenStream(path, 1, 0);
    if (pStream == nullptr)
    {
        return false;
    }
    const DWORD state = GetOperateState();
    // Shifts fix the order to low byte first on any machine: 0x0102 is stored as 02 01 00 00.
    const BYTE word[4] = {static_cast<BYTE>(state), static_cast<BYTE>(state >> 8),
                          static_cast<BYTE>(state >> 16), static_cast<BYTE>(state >> 24)};
    return SUCCEEDED(pStream->Write(kAttributesMarker, 4)) && SUCCEEDED(pStream->Write(word, 4)) &&
           SUCCEEDED(pStream->Flush());
}

bool CPlaylists::LoadAttributes()
{
    std::u16string path;
    if (!GetAttributesPath(path))
    {
        return false;
    }
    ByteStreamPtr pStream = GetView()->OpenStream(path, 0, 2);
    char marker[4] = {};
    BYTE word[4] = {};
    // Marker and word are both read before a bit is set, so a short or foreign file leaves the
    // state as it was.
    if (pStream == nullptr || !ReadExactly(*pStream, marker, 4) ||
        std::memcmp(marker, kAttributesMarker, 4) != 0 || !ReadExactly(*pStream, word, 4))
    {
        return false;
    }
    // The top byte is widened first, since shifting it as an int could reach the sign bit.
    const DWORD state =
        word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<DWORD>(word[3]) << 24);
    for (int bit = 0; bit < kStoredStateBits; ++bit)
    {
        CBaseNode::SetOperateState(bit, (state >> bit) & 1);
    }
    return true;
}

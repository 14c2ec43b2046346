/*
 * Presents one folder of playlists to a host as collections and media items, backed by a category
 * tree that it owns. SetParam gathers the file system, folder, kind and extensions, and Build
 * turns them into a loaded tree; a changed folder or kind takes effect at the next Build. Counts
 * and properties build the tree when there is none, while the id query and the edits work on a
 * tree already built. Inserting or removing an item either saves the playlist at once or marks it
 * for a later UpdatePlaylistFile.
 */
#include "lib/plugins/extplaylist/PlaylistFileSource.h"

#include "lib/categories/ExternalPlaylist.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/Collection.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/PlaylistM3u.h"
#include "lib/categories/model/PlaylistPla.h"
#include "lib/categories/model/PlaylistYDR.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace
{
constexpr HRESULT kFail = E_FAIL;
// The device playlist category's parameter for the playlist type it lists
// and creates.
constexpr int kDevicePlaylistTypeParam = 8;

struct KindName
{
    const char16_t* pszExtension;
    int nKind;
};
// No extension stands for enumKind_Collection, so parameter 2 can choose the four kinds below but
// not that one.
constexpr KindName kKinds[] = {
    {u".pls", CPlaylistFileSource::enumKind_Pls},
    {u".m3u", CPlaylistFileSource::enumKind_M3u},
    {u".tsy", CPlaylistFileSource::enumKind_Ydr},
    {u".pla", CPlaylistFileSource::enumKind_DevicePlaylist},
};

// Reads the value as UTF-16 up to its terminator, so it must not be null. The view points into the
// caller's buffer, and whatever is to be kept has to be copied.
std::u16string_view TextOf(const void* value)
{
    return static_cast<const WCHAR*>(value);
}

// Reads what each sub-category has still to read, then marks the whole
// tree loaded, so that later queries do not read the folder again.
void LoadWhole(CCategory* pCategory)
{
    for (CCategory* pChild : pCategory->GetCategoryArray())
    {
        // A child is updated before the descent, because its own children are known after it has
        // been read. The root itself is not updated here: Build has done that before calling.
        pChild->Update(false);
        LoadWhole(pChild);
    }
    pCategory->SetLoaded(true);
}

HRESULT WriteFlag(WCHAR* out, std::u16string_view flag)
{
    return platform::base::CopyWhole(out, MAX_PATH, flag) ? S_OK : kFail;
}

std::u16string FullPathOf(const CBaseNode* pNode)
{
    // The path meant for display is preferred. When the node has none, its internal path is given
    // instead, so the caller gets a text either way.
    std::u16string path;
    if (!pNode->GetDisplayPath(path))
    {
        path = pNode->GetPath();
    }
    return path;
}
} // namespace

// The index is made once and serves each tree built later. The nodes receive a plain pointer to
// it, so it has to outlive them.
CPlaylistFileSource::CPlaylistFileSource() : m_pIndex(std::make_unique<CNodeIndex>()) {}

CPlaylistFileSource::~CPlaylistFileSource()
{
    // The tree is destroyed here, before the members, because its nodes point into the index that
    // m_pIndex owns.
    DestroyCategory();
}

void CPlaylistFileSource::DestroyCategory()
{
    CCategory::Destroy(m_pCategory);
    // Null is the mark for "not built", on which EnsureBuilt and the edits rely.
    m_pCategory = nullptr;
}

// The id decides what value points to: a terminated text for 0, 1 and 2, the file system object
// for 3, a number for 4 and one byte for 11 and 12. A refused value leaves the earlier setting in
// place. Most settings wait for the next Build, but 11 and 12 also act on a tree that exists.
HRESULT CPlaylistFileSource::SetParam(INT32 id, const void* value)
{
    if (value == nullptr)
    {
        return kFail;
    }
    switch (id)
    {
    case 0:
        // A length of MAX_PATH is refused too, since the terminator needs the last unit of a
        // buffer of that size.
        if (TextOf(value).size() >= MAX_PATH)
        {
            return kFail;
        }
        m_strFolder = TextOf(value);
        return S_OK;
    case 1:
    {
        const std::u16string_view extension = TextOf(value);
        // An extension that is too long is an error, whereas one too many is quietly accepted and
        // ignored. The host therefore cannot learn from S_OK that the extension was kept.
        if (extension.size() > kMaxExtensionLength)
        {
            return kFail;
        }
        // An empty text or one more than the category keeps is passed over.
        if (!extension.empty() && m_extensions.size() < kMaxExtensions)
        {
            m_extensions.emplace_back(extension);
        }
        return S_OK;
    }
    case 2:
    {
        const auto* pKind =
            std::find_if(std::begin(kKinds), std::end(kKinds),
                         [&](const KindName& kind) {
                             // The whole text is compared without regard to case, so ".PLS"
                             // selects the same kind as ".pls".
                             return platform::base::EqualsNoCase(TextOf(value), kind.pszExtension);
                         });
        if (pKind == std::end(kKinds))
        {
            return kFail;
        }
        m_nKind = pKind->nKind;
        return S_OK;
    }
    case 3:
        // The pointer is kept, not a copy, and Build hands it on to the tree. The object must live
        // as long as the tree does.
        m_pFileSystem = static_cast<CComFileSys*>(const_cast<void*>(value));
        return S_OK;
    case 4:
        // Copied byte by byte, so the host's value needs no particular alignment.
        std::memcpy(&m_nDevicePlaylistKind, value, sizeof m_nDevicePlaylistKind);
        return S_OK;
    case 11:
        // The sense is reversed: a byte of 0 drops the folder's node from the collections and any
        // other value shows it.
        m_bDropFolderNode = *static_cast<const BYTE*>(value) == 0;
        return S_OK;
    case 12:
        m_bSaveAtOnce = *static_cast<const BYTE*>(value) != 0;
        if (m_pCategory != nullptr)
        {
            m_pCategory->SetAutoSave(m_bSaveAtOnce);
            const std::vector<CCategory*>& children = m_pCategory->GetCategoryArray();
            // Starts at 1 to pass over the first child, the place of the folder's own node, which
            // is not a playlist.
            for (std::size_t i = 1; i < children.size(); ++i)
            {
                children[i]->SetAutoSave(m_bSaveAtOnce);
            }
        }
        return S_OK;
    default:
        return kFail;
    }
}

// Replaces the tree by one made from the current parameters. S_FALSE means that no file system has
// been set yet, and a failure code that the folder or the kind is unusable. In each of these cases
// the old tree is already gone and none takes its place.
HRESULT CPlaylistFileSource::Build()
{
    DestroyCategory();
    if (m_pFileSystem == nullptr)
    {
        return S_FALSE;
    }
    std::u16string resolved;
    if (!ResolvePath(*m_pFileSystem, m_strFolder, &resolved))
    {
        return kFail;
    }
    // The tree's paths compare as the host's source compares them.
    m_pIndex->SetPathRule(m_pFileSystem->PathRule());
    CCategory* pCategory = nullptr;
    switch (m_nKind)
    {
    case enumKind_Collection:
        pCategory = new CCollection(m_pFileSystem, m_pIndex.get(), resolved);
        break;
    case enumKind_Ydr:
        pCategory = new CPlaylistYDR(m_pFileSystem, m_pIndex.get(), resolved);
        break;
    case enumKind_M3u:
        pCategory = new CPlaylistM3u(m_pFileSystem, m_pIndex.get(), resolved);
        break;
    case enumKind_Pls:
        pCategory = new CPlaylists(m_pFileSystem, m_pIndex.get(), resolved);
        break;
    case enumKind_DevicePlaylist:
        // The phone's own playlists, through the device facade of the view;
        // a view without one (the PC, a drive) has none.
        pCategory = new CPlaylistPla(m_pFileSystem, m_pIndex.get(), resolved);
        break;
    default:
        return kFail;
    }
    m_strResolvedFolder = resolved;
    // The settings from here on come before Update, which reads the folder and should find the
    // paths, extensions and device type in place.
    pCategory->SetAutoSave(m_bSaveAtOnce);
    pCategory->SetSourceInfo(m_pFileSystem->GetSourceInfo());
    pCategory->SetCategoryPath(resolved);
    // The folder's own node lists the media files below the folder.
    pCategory->SetSourcePath(resolved);
    // Parameter 1 took only extensions the category keeps.
    for (const std::u16string& extension : m_extensions)
    {
        static_cast<void>(pCategory->AddExtension(extension));
    }
    // The host's flag word names the device's playlist type (iTunes, WMP,
    // podcast). It sends 0 for any other source, which no device playlist
    // has: the category's own plain type stays then, or nothing would be
    // listed or created at all.
    if (m_nKind == enumKind_DevicePlaylist && m_nDevicePlaylistKind != 0)
    {
        pCategory->SetParam(kDevicePlaylistTypeParam, &m_nDevicePlaylistKind);
    }
    pCategory->Update(true);
    LoadWhole(pCategory);
    // Stored last, so a tree that is not null has been read completely.
    m_pCategory = pCategory;
    return S_OK;
}

bool CPlaylistFileSource::EnsureBuilt()
{
    // A failed build leaves the pointer null, so the next query tries again, for instance after
    // the host has set the file system.
    return m_pCategory != nullptr || Build() == S_OK;
}

// The list is new for each call, but its pointers belong to the tree and hold no longer than the
// tree does. Without a tree it is empty, which makes each lookup based on it fail in an orderly
// way.
std::vector<CCategory*> CPlaylistFileSource::Collections() const
{
    std::vector<CCategory*> collections;
    if (m_pCategory == nullptr)
    {
        return collections;
    }
    const std::vector<CCategory*>& children = m_pCategory->GetCategoryArray();
    // The folder's own node stays in the tree, which needs it to add media,
    // but is not shown as a collection when it is dropped.
    const bool dropFirst = m_bDropFolderNode && !children.empty() && children.front()->IsLibrary();
    // With the children folder, A and B, dropping the folder's node gives A and B, so index 0 is
    // then A. When the first child is no library node, nothing is dropped.
    collections.assign(children.begin() + (dropFirst ? 1 : 0), children.end());
    return collections;
}

CCategory* CPlaylistFileSource::FindCollection(UINT64 id) const
{
    // Zero means "no collection", as GetCollectionIDByIndex answers for a bad index, so it is
    // turned away before the search.
    if (id == 0)
    {
        return nullptr;
    }
    // The search covers the collections shown. When the folder's node is dropped, its id is not
    // found here, and so it cannot be read or edited through an id either.
    for (CCategory* pCollection : Collections())
    {
        if (pCollection->GetID() == id)
        {
            return pCollection;
        }
    }
    return nullptr;
}

int CPlaylistFileSource::GetCollectionCount()
{
    return EnsureBuilt() ? static_cast<int>(Collections().size()) : 0;
}

// Being const, this does not build the tree. Before a first build it answers 0 for each index, so
// the host has to ask for the count first.
UINT64 CPlaylistFileSource::GetCollectionIDByIndex(int index) const
{
    const std::vector<CCategory*> collections = Collections();
    return index >= 0 && static_cast<std::size_t>(index) < collections.size()
               ? collections[index]->GetID()
               : 0;
}

HRESULT CPlaylistFileSource::GetCollectionProperty(UINT64 collection, int property, WCHAR* out)
{
    if (out == nullptr)
    {
        return kFail;
    }
    switch (property)
    {
    case 0:
    case 1:
    {
        // Properties 0 and 1, the label and the full path, need the collection itself. The
        // numbered ones below are fixed answers that do not look at the id.
        CCategory* pCollection = EnsureBuilt() ? FindCollection(collection) : nullptr;
        if (pCollection == nullptr)
        {
            return kFail;
        }
        // A text too long for the host's buffer is refused, never cut.
        return platform::base::CopyWhole(
                   out, MAX_PATH, property == 0 ? pCollection->GetLabel() : FullPathOf(pCollection))
                   ? S_OK
                   : kFail;
    }
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
        return WriteFlag(out, u"0");
    case 6:
    case 9:
        return WriteFlag(out, u"1");
    default:
        return kFail;
    }
}

int CPlaylistFileSource::GetMediaCount(UINT64 collection)
{
    CCategory* pCollection = EnsureBuilt() ? FindCollection(collection) : nullptr;
    // An unknown collection answers 0, just as an empty one does.
    return pCollection != nullptr ? pCollection->GetNum(false) : 0;
}

CFileNode* CPlaylistFileSource::MediaAt(CCategory* pCollection, int index)
{
    // The position is checked against the current count before it is turned into an item id and
    // then into the node. The caller must pass a collection that is not null.
    if (index < 0 || index >= pCollection->GetNum(false))
    {
        return nullptr;
    }
    return pCollection->FindFileChild(pCollection->GetItemID(false, index));
}

HRESULT CPlaylistFileSource::GetMediaPropertyByIndex(UINT64 collection, int index, int property,
                                                     WCHAR* out)
{
    CCategory* pCollection = EnsureBuilt() ? FindCollection(collection) : nullptr;
    CFileNode* pMedia =
        out != nullptr && pCollection != nullptr ? MediaAt(pCollection, index) : nullptr;
    // One test covers three failures: no out buffer, an unknown collection and an index out of
    // range.
    if (pMedia == nullptr)
    {
        return kFail;
    }
    switch (property)
    {
    case 0:
        return platform::base::CopyWhole(out, MAX_PATH, pMedia->GetLabel()) ? S_OK : kFail;
    case 1:
        // The host makes its node of the item from this path and hands it to
        // the view and the device library again: the view's own path (the
        // drive's path, a portable device's object id), not the form shown.
        return platform::base::CopyWhole(out, MAX_PATH, pMedia->GetPath()) ? S_OK : kFail;
    case 4:
        external_playlist::WriteSplitDecimal(out, pMedia->GetModified());
        return S_OK;
    case 5:
        // A size of 5,000,000,000 is 1 times 2^32 plus 705,032,704, so the text holds 1 and then
        // 705032704, each padded to 20 characters. For 3,000,000,000 the low half reads as
        // -1294967296, and the reader has to take it back to unsigned.
        external_playlist::WriteSplitDecimal(out, pMedia->GetSize());
        return S_OK;
    case 6:
        return WriteFlag(out, u"0");
    case 7:
        external_playlist::WriteItemIdText(out, pMedia->GetID());
        return S_OK;
    default:
        return kFail;
    }
}

HRESULT CPlaylistFileSource::CreateCollection(std::u16string_view name, UINT64* pCollection)
{
    if (m_pCategory == nullptr)
    {
        return kFail;
    }
    int error = 0;
    const ItemID id = m_pCategory->NewCategory(name, &error);
    if (id == 0)
    {
        // The tree's own error code is passed on when it gives one; otherwise the general failure
        // stands for it.
        return error != 0 ? error : kFail;
    }
    if (pCollection != nullptr)
    {
        *pCollection = id;
    }
    return S_OK;
}

bool CPlaylistFileSource::IsInsideFolder(const std::u16string& path) const
{
    namespace stdfs = std::filesystem;
    std::error_code error;
    // Both paths are resolved on disk, so links and ".." steps cannot make an outside file look
    // like an inside one. A path that does not exist gives an error and counts as outside.
    const stdfs::path file = stdfs::canonical(platform::fs::PathFromWide(path), error);
    if (error)
    {
        return false;
    }
    const stdfs::path folder =
        stdfs::canonical(platform::fs::PathFromWide(m_strResolvedFolder), error);
    if (error)
    {
        return false;
    }
    const stdfs::path relative = file.lexically_relative(folder);
    // For the folder /m/lists, the file /m/lists/a/x.mp3 gives a/x.mp3 and is inside. /m/x.mp3
    // gives ../../x.mp3 or a like path that begins with "..", and is outside. The folder itself
    // gives "." and does not count.
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

bool CPlaylistFileSource::IsListedElsewhere(const CCategory* pExcept,
                                            std::u16string_view path) const
{
    for (const CCategory* pCollection : m_pCategory->GetCategoryArray())
    {
        // The folder's own node is skipped because it lists the media below the folder whether or
        // not a playlist names them. Counted here, it would make such files look needed.
        if (pCollection == pExcept || pCollection->IsLibrary())
        {
            continue;
        }
        const std::vector<CFileNode*>& files = pCollection->GetFileArray();
        if (std::any_of(files.begin(), files.end(),
                        [&](const CFileNode* pFile)
                        { return m_pIndex->SamePath(pFile->GetPath(), path); }))
        {
            return true;
        }
    }
    return false;
}

void CPlaylistFileSource::RecycleMediaFile(const std::u16string& path)
{
    // Success is not taken on the return value alone: the file must also be gone. Otherwise its
    // entry in the folder's node stays, as the file does.
    if (m_pFileSystem->DeleteFile(path, true) != kViewOk || m_pFileSystem->IsItemExist(path, false))
    {
        return;
    }
    const std::vector<CCategory*>& children = m_pCategory->GetCategoryArray();
    if (children.empty() || !children.front()->IsLibrary())
    {
        return;
    }
    CCategory* pLibrary = children.front();
    const std::vector<CFileNode*>& files = pLibrary->GetFileArray();
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const CFileNode* pFile)
                           { return m_pIndex->SamePath(pFile->GetPath(), path); });
    if (it != files.end())
    {
        // The iterator's distance from the start is the index to remove. The reference and the
        // iterator are not used after this, since the removal changes the array.
        pLibrary->RemoveFileAt(static_cast<int>(it - files.begin()));
    }
}

HRESULT CPlaylistFileSource::RemoveCollection(UINT64 collection)
{
    CCategory* pCollection = FindCollection(collection);
    // The folder's own node is the folder, not a playlist: it is not removed.
    if (pCollection == nullptr || pCollection->IsLibrary())
    {
        return kFail;
    }
    // The files to recycle are chosen, and their paths copied, while the playlist still exists.
    // After the removal its nodes can no longer be read.
    std::vector<std::u16string> unneeded;
    for (const CFileNode* pFile : pCollection->GetFileArray())
    {
        const std::u16string& path = pFile->GetPath();
        // A file is taken once even if the playlist lists it twice. It must be in no other
        // playlist and lie inside the folder, so media elsewhere on the disk is not touched. The
        // disk lookup comes last, after the checks in memory.
        if (std::find(unneeded.begin(), unneeded.end(), path) == unneeded.end() &&
            !IsListedElsewhere(pCollection, path) && IsInsideFolder(path))
        {
            unneeded.push_back(path);
        }
    }
    // The playlist goes first: when it cannot, its media files stay too.
    if (!m_pCategory->RemoveCategory(collection, true))
    {
        return kFail;
    }
    for (const std::u16string& path : unneeded)
    {
        RecycleMediaFile(path);
    }
    return S_OK;
}

HRESULT CPlaylistFileSource::InsertItem(UINT64 collection, std::u16string_view path, bool saveNow,
                                        UINT64* pItem)
{
    CCategory* pCollection = FindCollection(collection);
    if (pCollection == nullptr)
    {
        return kFail;
    }
    const ItemID id = pCollection->InsertMedia(path);
    if (id == 0)
    {
        return kFail;
    }
    if (saveNow)
    {
        pCollection->SaveChanges();
    }
    else
    {
        // Without an immediate save the collection is marked as changed, which
        // IsNeedUpdatePlaylistFile reports until the host decides to write the file.
        pCollection->SetNeedUpdatePlaylistFile();
    }
    if (pItem != nullptr)
    {
        *pItem = id;
    }
    return S_OK;
}

HRESULT CPlaylistFileSource::RemoveItem(UINT64 collection, UINT64 item, bool saveNow)
{
    CCategory* pCollection = FindCollection(collection);
    // The item is looked up in this very collection first, so an id that belongs to another one is
    // refused before anything changes.
    if (pCollection == nullptr || pCollection->FindFileChild(item) == nullptr)
    {
        return kFail;
    }
    // Only the entry goes; a playlist edit leaves the media file alone. The
    // folder's own node removes the file itself, to the trash.
    if (pCollection->RemoveMedia(item) <= 0)
    {
        return kFail;
    }
    if (saveNow)
    {
        pCollection->SaveChanges();
    }
    else
    {
        pCollection->SetNeedUpdatePlaylistFile();
    }
    return S_OK;
}

HRESULT CPlaylistFileSource::UpdateItem(std::u16string_view oldPath, std::u16string_view newPath)
{
    if (m_pCategory == nullptr)
    {
        return kFail;
    }
    // Sameness follows the path rule that Build took from the file system. Where that rule ignores
    // case, two spellings of one path count as equal and nothing is done.
    if (m_pIndex->SamePath(oldPath, newPath))
    {
        return S_OK;
    }
    // Goes through the tree's full list rather than Collections(), so the folder's own node is
    // updated even when it is not shown. An old path that is listed nowhere still ends in S_OK.
    const std::vector<CCategory*>& collections = m_pCategory->GetCategoryArray();
    for (auto it = collections.rbegin(); it != collections.rend(); ++it)
    {
        for (CFileNode* pFile : (*it)->GetFileArray())
        {
            if (m_pIndex->SamePath(pFile->GetPath(), oldPath))
            {
                pFile->SetPath(newPath);
            }
        }
    }
    return S_OK;
}

HRESULT CPlaylistFileSource::IsNeedUpdatePlaylistFile(UINT64 collection)
{
    CCategory* pCollection = FindCollection(collection);
    // The answer is 1 or 0, not a success code: 1 says that the file is due for writing. An
    // unknown collection gives 0, the same as one without changes.
    return pCollection != nullptr && pCollection->IsNeedUpdatePlaylistFile() ? 1 : 0;
}

HRESULT CPlaylistFileSource::UpdatePlaylistFile(UINT64 collection)
{
    CCategory* pCollection = FindCollection(collection);
    // Here too 1 is the good answer and 0 means that nothing was saved. A caller that tests for
    // S_OK, which is 0, would read the result the wrong way round.
    return pCollection != nullptr && pCollection->SaveChanges() ? 1 : 0;
}

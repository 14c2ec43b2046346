/*
 * Mirrors an outside player's playlists as categories by calling functions of a plug-in DLL. The
 * root's Update loads the library and makes an instance through SetSourceInfo, then adds a
 * category per collection, gives it the shared library and has it read its own items. Plug-in ids
 * are kept as external ids on categories and files, and edits name their target by them. An edit
 * touches the tree after the plug-in has answered 0; a call without an answer is read as a
 * failure.
 */
#include "lib/categories/PlayerPlaylists.h"

#include "lib/categories/BufferText.h"
#include "lib/categories/PluginLibrary.h"
#include "lib/categories/PluginRecords.h"
#include "lib/categories/model/ComFileSys.h"
#include "platform/base/text.h"

namespace
{
constexpr std::size_t kFilterLimit = 1039;
constexpr std::size_t kRenamedPathLength = 256;
// Room for the longest collection name a plug-in writes.
constexpr std::size_t kCollectionNameUnits = 780;

} // namespace

CPlayerPlaylists::CPlayerPlaylists(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path,
                                   std::u16string_view library, std::u16string_view playlistExt)
    : CCategory(pView, pIndex, path), m_strLibrary(library)
{
    m_szPlaylistExt = playlistExt;
    SetTypeKey(u"DYRPlaylist");
}

// The pointer is borrowed from m_pLibrary. Each operation asks anew, since a plug-in that threw no
// longer counts as loaded.
CPluginLibrary* CPlayerPlaylists::Plugin() const
{
    return m_pLibrary != nullptr && m_pLibrary->IsLoaded() && m_pLibrary->Instance() != 0
               ? m_pLibrary.get()
               : nullptr;
}

// Asks the library itself, not Plugin(), which gives null once the library is no longer loaded;
// the fault would then go unreported.
bool CPlayerPlaylists::TakePluginFault()
{
    return m_pLibrary != nullptr && m_pLibrary->TakeFault();
}

void CPlayerPlaylists::ShareLibraryOf(const CPlayerPlaylists& other)
{
    m_strPluginPath = other.m_strPluginPath;
    m_pLibrary = other.m_pLibrary;
}

// The answer is true even when loading fails; a failure shows as Plugin() giving null.
bool CPlayerPlaylists::SetSourceInfo(const SourceInfo* /*pInfo*/)
{
    // Only a root without a library goes on, so repeated calls from Update do not make a second
    // instance.
    if (m_pLibrary != nullptr || m_pParent != nullptr)
    {
        return true;
    }
    m_strPluginPath = PathInProgramFolder(m_strLibrary);
    m_pLibrary = CPluginLibrary::Load(m_strLibrary);
    if (m_pLibrary == nullptr || !PLUGIN_EXPORTS(*m_pLibrary, Create))
    {
        // Tried again at the next source or update.
        m_pLibrary.reset();
        return true;
    }
    m_strPluginPath = m_pLibrary->Path();
    CPluginLibrary& plugin = *m_pLibrary;
    const std::u16string filter = ExtensionFilter(m_szExtensions, kFilterLimit);
    const UINT64 instance = PLUGIN_CALL(plugin, Create, 0, 0, 0, filter.c_str()).value_or(0);
    if (instance == 0)
    {
        // The library stays without an instance until the next Release.
        return true;
    }
    plugin.SetInstance(instance);
    auto setText = [&](INT32 id, const std::u16string& text)
    { PLUGIN_CALL(plugin, SetParam, instance, id, static_cast<const void*>(text.c_str())); };
    setText(8, u"1");
    // Passes on a value that SetParam stored under id 10 while no plug-in was loaded.
    setText(10, m_szParam9);
    for (const std::u16string& extension : m_szExtensions)
    {
        // The first empty entry ends the list: of ".mp3", "" and ".ogg", just ".mp3" is sent.
        if (extension.empty())
        {
            break;
        }
        setText(1, extension);
    }
    return true;
}

void CPlayerPlaylists::Release()
{
    // Children share the library, so they merely drop their reference; unloading from one would
    // take the plug-in from the whole tree.
    if (m_pParent == nullptr && m_pLibrary != nullptr)
    {
        m_pLibrary->Unload();
    }
    m_pLibrary.reset();
    CCategory::Release();
}

int CPlayerPlaylists::GetNum(bool categories)
{
    return static_cast<int>(categories ? m_ppCategories.size() : m_ppFiles.size());
}

// Reads the collections once, on the root; force changes nothing. When the plug-in or a needed
// function is missing, m_bLoaded stays false and the next Update tries again.
void CPlayerPlaylists::Update(bool /*force*/)
{
    if (m_bLoaded || m_pParent != nullptr)
    {
        return;
    }
    if (GetView() != nullptr)
    {
        SetSourceInfo(GetView()->GetSourceInfo());
    }
    CPluginLibrary* pPlugin = Plugin();
    if (pPlugin == nullptr || !PLUGIN_EXPORTS(*pPlugin, GetCollectionCount) ||
        !PLUGIN_EXPORTS(*pPlugin, GetCollectionIDByIndex) ||
        !PLUGIN_EXPORTS(*pPlugin, GetCollectionProperty))
    {
        return;
    }
    std::u16string name(kCollectionNameUnits, u'\0');
    const UINT64 instance = pPlugin->Instance();
    const int count = PLUGIN_CALL(*pPlugin, GetCollectionCount, instance).value_or(0);
    for (int index = 0; index < count && pPlugin->IsLoaded(); ++index)
    {
        const UINT64 id =
            PLUGIN_CALL(*pPlugin, GetCollectionIDByIndex, instance, index).value_or(0);
        if (id == 0)
        {
            continue;
        }
        // The buffer is reused, so it is emptied first; otherwise a call that writes nothing would
        // leave the previous collection's name.
        name[0] = 0;
        PLUGIN_CALL(*pPlugin, GetCollectionProperty, instance, id, 0, name.data());
        FileItemInfo record;
        record.strName = TextIn(name);
        if (!pPlugin->IsLoaded() || !AddSubCategory(record, true))
        {
            continue;
        }
        auto* pCollection = static_cast<CPlayerPlaylists*>(m_ppCategories.back());
        // LoadFiles needs the collection id and the shared library, so both are set before it
        // runs.
        pCollection->SetExternalID(id);
        pCollection->SetPath(JoinPluginName(m_strPluginPath, record.strName));
        pCollection->ShareLibraryOf(*this);
        pCollection->LoadFiles();
    }
    // A plug-in that threw is gone: what it showed stays, but nothing more
    // is read.
    m_bLoaded = true;
}

// Reads the items of this one collection, named by its external id, on the shared instance. An
// item that cannot be read or added is skipped, and the rest still follow while the plug-in stays
// loaded.
void CPlayerPlaylists::LoadFiles()
{
    CPluginLibrary* pPlugin = Plugin();
    if (pPlugin == nullptr || !PLUGIN_EXPORTS(*pPlugin, GetMediaCount) ||
        !PLUGIN_EXPORTS(*pPlugin, GetMediaPropertyByIndex))
    {
        return;
    }
    std::u16string buffer(MAX_PATH, u'\0');
    const int count =
        PLUGIN_CALL(*pPlugin, GetMediaCount, pPlugin->Instance(), GetExternalID()).value_or(0);
    for (int index = 0; index < count && pPlugin->IsLoaded(); ++index)
    {
        PluginMediaRecord media;
        if (ReadPluginMedia(*pPlugin, GetExternalID(), index, false, buffer, media) &&
            AddFile(&media.record, nullptr))
        {
            m_ppFiles.back()->SetExternalID(media.ullItemID);
        }
    }
    m_bLoaded = true;
}

bool CPlayerPlaylists::SetParam(int id, const void* value)
{
    if (id != 10)
    {
        return CCategory::SetParam(id, value);
    }
    if (value == nullptr)
    {
        return false;
    }
    // Stored before the plug-in is looked up, so the value survives a false answer and
    // SetSourceInfo can send it after loading.
    m_szParam9 = static_cast<const WCHAR*>(value);
    CPluginLibrary* pPlugin = Plugin();
    if (pPlugin == nullptr)
    {
        return false;
    }
    PLUGIN_CALL(*pPlugin, SetParam, pPlugin->Instance(), 10,
                static_cast<const void*>(m_szParam9.c_str()));
    return true;
}

// Creates the collection in the plug-in, then its category here, and returns the new category's id
// or 0. pError is written just for a missing or unloaded library, an empty name and a name that is
// too long.
ItemID CPlayerPlaylists::NewCategory(std::u16string_view name, int* pError)
{
    auto fail = [pError](int error)
    {
        if (pError != nullptr)
        {
            *pError = error;
        }
        return ItemID{0};
    };
    if (m_pLibrary == nullptr || !m_pLibrary->IsLoaded() || name.empty())
    {
        return fail(1);
    }
    // The limit includes a terminator: with MAX_PATH at 260, 259 units pass and 260 do not.
    if (name.size() >= MAX_PATH)
    {
        return fail(kViewPathTooLong);
    }
    CPluginLibrary* pPlugin = Plugin();
    if (pPlugin == nullptr || !PLUGIN_EXPORTS(*pPlugin, CreateCollection))
    {
        return 0;
    }
    const std::u16string text(name);
    UINT64 id = 0;
    if (PLUGIN_CALL(*pPlugin, CreateCollection, pPlugin->Instance(), text.c_str(), &id)
            .value_or(E_FAIL) != 0)
    {
        return 0;
    }
    CCategory* pChild = CreateChildCategory(name);
    if (pChild == nullptr)
    {
        return 0;
    }
    auto* pCollection = static_cast<CPlayerPlaylists*>(pChild);
    pCollection->SetPath(JoinPluginName(m_strPluginPath, name));
    pCollection->SetName(name);
    pCollection->SetParent(this);
    // A new collection has nothing to read, so it counts as loaded from the start.
    pCollection->SetLoaded(true);
    pCollection->ShareLibraryOf(*this);
    pCollection->SetExternalID(id);
    if (!AppendChild(pCollection, true))
    {
        // The plug-in keeps the collection.
        Destroy(pCollection);
        return 0;
    }
    return pCollection->GetID();
}

// Called on the collection itself, not on its parent. Path and name change after the plug-in has
// agreed, so a refusal leaves the node as it was.
int CPlayerPlaylists::RenameCategory(std::u16string_view name)
{
    if (name.empty())
    {
        return 1;
    }
    if (name.size() >= MAX_PATH)
    {
        return kViewPathTooLong;
    }
    CPluginLibrary* pPlugin = Plugin();
    const std::u16string text(name);
    if (pPlugin == nullptr ||
        PLUGIN_CALL(*pPlugin, RenameCollection, pPlugin->Instance(), GetExternalID(), text.c_str())
                .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    SetPath(JoinPluginName(m_strPluginPath, name));
    SetName(name);
    return 0;
}

bool CPlayerPlaylists::RemoveCategory(ItemID id, bool /*deleteItems*/)
{
    CCategory* pCollection = FindSubCategory(id);
    CPluginLibrary* pPlugin = Plugin();
    if (pCollection == nullptr || pPlugin == nullptr ||
        PLUGIN_CALL(*pPlugin, RemoveCollection, pPlugin->Instance(), pCollection->GetExternalID())
                .value_or(E_FAIL) != 0)
    {
        return false;
    }
    // Detached first, so the tree does not point at a destroyed category.
    DetachCategory(pCollection);
    Destroy(pCollection);
    return true;
}

ItemID CPlayerPlaylists::InsertMedia(std::u16string_view path)
{
    CPluginLibrary* pPlugin = Plugin();
    if (pPlugin == nullptr)
    {
        // Widening keeps the sign: E_FAIL, 0x80004005, becomes 0xFFFFFFFF80004005 in 64 bits. The
        // other failures below give 0.
        return static_cast<ItemID>(static_cast<INT64>(E_FAIL));
    }
    if (!PLUGIN_EXPORTS(*pPlugin, InsertItem))
    {
        return 0;
    }
    const std::u16string text(path);
    UINT64 item = 0;
    FileItemInfo record;
    if (PLUGIN_CALL(*pPlugin, InsertItem, pPlugin->Instance(), GetExternalID(), text.c_str(), &item)
                .value_or(E_FAIL) != 0 ||
        GetView() == nullptr || GetView()->GetItemInfo(path, record) != kViewOk ||
        !AddFile(&record, nullptr))
    {
        return 0;
    }
    m_ppFiles.back()->SetExternalID(item);
    return m_ppFiles.back()->GetID();
}

int CPlayerPlaylists::RemoveMedia(ItemID id)
{
    CPluginLibrary* pPlugin = Plugin();
    CFileNode* pFile = pPlugin != nullptr ? FindFileChild(id) : nullptr;
    const int index = pFile != nullptr ? IndexOfFile(pFile) : -1;
    // index is -1 without a plug-in or a matching file, and then the call, which needs both
    // pointers, is not made.
    if (index < 0 || PLUGIN_CALL(*pPlugin, RemoveItem, pPlugin->Instance(), GetExternalID(),
                                 pFile->GetExternalID())
                             .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    RemoveFileAt(index);
    // Success is 1 here but 0 in RenameMedia.
    return 1;
}

int CPlayerPlaylists::RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath)
{
    CPluginLibrary* pPlugin = Plugin();
    CFileNode* pFile = pPlugin != nullptr ? FindFileChild(id) : nullptr;
    if (pFile == nullptr || IndexOfFile(pFile) < 0)
    {
        return E_FAIL;
    }
    const std::u16string text(newName);
    // Room for more than the plug-in may write, and a terminator it may not.
    std::u16string newPath(MAX_PATH, u'\0');
    if (PLUGIN_CALL(*pPlugin, RenameItem, pPlugin->Instance(), GetExternalID(),
                    pFile->GetExternalID(), text.c_str(), newPath.data())
            .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    // Cuts the path to at most 255 units, whatever the plug-in wrote.
    newPath[kRenamedPathLength - 1] = 0;
    // An empty new name keeps the node's name, while the path still becomes the one the plug-in
    // wrote.
    if (!newName.empty())
    {
        pFile->SetName(newName);
    }
    pFile->SetPath(TextIn(newPath));
    if (pNewPath != nullptr)
    {
        *pNewPath = TextIn(newPath);
    }
    return 0;
}

// Hands down the category path and sort order but not the library; NewCategory and Update add that
// with ShareLibraryOf.
CCategory* CPlayerPlaylists::CreateChildCategory(std::u16string_view path)
{
    CPlayerPlaylists* pChild = MakeSibling(path);
    pChild->SetCategoryPath(m_szCategoryPath);
    pChild->SetSortOrder(m_nSortAttribute, m_bSortAscending);
    return pChild;
}

CWmpPls::CWmpPls(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlayerPlaylists(pView, pIndex, path, u"Queuesmith.dll", u".wmp")
{
}

CPlayerPlaylists* CWmpPls::MakeSibling(std::u16string_view path) const
{
    return new CWmpPls(GetView(), GetIndex(), path);
}

CItunesPls::CItunesPls(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlayerPlaylists(pView, pIndex, path, u"Songsheaf.dll", u".its")
{
}

CPlayerPlaylists* CItunesPls::MakeSibling(std::u16string_view path) const
{
    return new CItunesPls(GetView(), GetIndex(), path);
}

HRESULT CItunesPls::SaveUpdateAsFile(std::u16string_view path)
{
    CPluginLibrary* pPlugin = Plugin();
    if (pPlugin == nullptr || path.empty())
    {
        return E_FAIL;
    }
    const std::u16string text(path);
    const auto answer = PLUGIN_CALL(*pPlugin, SaveUpdateAsFile, pPlugin->Instance(), text.c_str());
    // Just the low byte of the answer counts: 0x100 is a success, 0x101 a failure. No answer at
    // all is a failure too.
    return answer.has_value() && (*answer & 0xFF) == 0 ? S_OK : E_FAIL;
}

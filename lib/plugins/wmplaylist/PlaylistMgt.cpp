/*
 * Presents the player's library to a host as numbered collections of files, and carries the host's
 * edits back into the library's playlists. InitPlaylist, run through GetCollectionCount, rebuilds
 * m_collections: the list of all media first, then the playlists that fit the current mode. Index
 * calls turn a position into an ID, and the other calls take that ID, which is the address of the
 * collection or item object. An ID therefore holds only until its object is removed or the next
 * GetCollectionCount throws the whole list away. Edits go to the library first and reach
 * m_collections only once the library has accepted them.
 */
#include "lib/plugins/wmplaylist/PlaylistMgt.h"

#include "lib/categories/ExternalPlaylist.h"
#include "lib/plugins/wmplaylist/QueuesmithTrace.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/config/registry.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// A short fixed answer into the host's buffer of MAX_PATH units.
HRESULT WriteText(WCHAR* out, std::u16string_view text)
{
    return platform::base::CopyWhole(out, MAX_PATH, text) ? S_OK : E_FAIL;
}

constexpr const char16_t* kImportKey = u"SOFTWARE\\Corvana\\Corvana tessaly\\TSYZoriImportPls";
constexpr std::u16string_view kProgramAuthor = u"Corvana Tessaly";
// One unit less than the host's MAX_PATH buffers, which leaves room for the terminating zero.
constexpr std::size_t kTextUnits = MAX_PATH - 1;

// What one status call tells about a file. Times are kept as a 64-bit FILETIME number, so callers
// need no further conversion.
struct FileFacts
{
    bool bFolder = false;
    UINT64 ullLastWriteTime = 0;
    UINT64 ullSize = 0;
};

FileFacts FactsOfStatus(const struct stat& info)
{
    FileFacts facts;
    facts.bFolder = S_ISDIR(info.st_mode);
    facts.ullLastWriteTime =
        platform::base::FileTimeToUInt64(platform::base::FileTimeFromTimespec(info.st_mtim));
    facts.ullSize = static_cast<UINT64>(info.st_size);
    return facts;
}

// Follows links, so a link to a folder reports bFolder. Nothing comes back when the path cannot be
// looked up, whatever the reason.
std::optional<FileFacts> FactsOf(std::u16string_view path)
{
    struct stat info = {};
    if (stat(platform::base::Utf16ToUtf8Escaped(path).c_str(), &info) != 0)
    {
        return std::nullopt;
    }
    return FactsOfStatus(info);
}

// The facts of the files of a list, looked up through the folder of the
// one before held open: a library's files come folder by folder, and a
// look-up by the whole path walks every folder of it again.
class CListFacts
{
public:
    CListFacts() = default;
    ~CListFacts()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }
    // The object owns a descriptor; a copy would close the same one twice.
    CListFacts(const CListFacts&) = delete;
    CListFacts& operator=(const CListFacts&) = delete;

    // Splits the path at its last slash: "/music/a/1.mp3" gives the folder "/music/a/", which is
    // held open, and the name "1.mp3", which is looked up in it. The next file of "/music/a/" then
    // reuses the open folder. Calls change m_folder and m_fd, so one object must stay with one
    // thread.
    std::optional<FileFacts> Of(std::u16string_view path)
    {
        const std::string native = platform::base::Utf16ToUtf8Escaped(path);
        const std::size_t slash = native.rfind('/');
        // Without a slash there is no folder to hold, and after a trailing slash the name would be
        // empty, which fstatat does not find. Both go through the whole path instead.
        if (slash == std::string::npos || slash + 1 == native.size())
        {
            return FactsOf(path);
        }
        const std::string_view folder = std::string_view(native).substr(0, slash + 1);
        // The folder part has at least its slash, so it differs from the initially empty m_folder
        // and the first call opens its folder.
        if (folder != m_folder)
        {
            if (m_fd >= 0)
            {
                close(m_fd);
            }
            m_folder = folder;
            // O_PATH asks for no read permission on the folder itself; being allowed to pass
            // through it is enough for the look-ups below.
            m_fd = open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        struct stat info = {};
        // If the folder could not be opened, m_fd is -1 and each of its files is tried by its full
        // path, without opening the folder again. Flag 0 lets fstatat follow links, just as stat
        // does, so both ways give the same facts.
        const int found = m_fd >= 0 ? fstatat(m_fd, native.c_str() + slash + 1, &info, 0)
                                    : stat(native.c_str(), &info);
        return found == 0 ? std::optional(FactsOfStatus(info)) : std::nullopt;
    }

private:
    std::string m_folder;
    // -1 while no folder is held, which includes the time after a failed open.
    int m_fd = -1;
};

// The facts of each file that passes the filter (nothing for the others,
// and where a file cannot be looked up).
template <typename Filter>
std::vector<std::optional<FileFacts>>
FactsOfEach(const std::vector<std::shared_ptr<IPlayerMedia>>& media, const Filter& passes)
{
    // Sized up front and never resized, so that the threads can each write their own elements
    // without a lock. The result has the same indexes as the media list, with empty places for the
    // files left out.
    std::vector<std::optional<FileFacts>> facts(media.size());
    const auto lookUp = [&](std::size_t begin, std::size_t end)
    {
        // One per thread, since the held folder must not be shared.
        CListFacts lookups;
        for (std::size_t i = begin; i < end; ++i)
        {
            const std::u16string& url = media[i]->SourceUrl();
            // Runs on several threads at once, so the filter may only read. It comes before the
            // look-up to spare the file system the files that are not wanted.
            if (passes(url))
            {
                facts[i] = lookups.Of(url);
            }
        }
    };
    // A library's hundred thousand files are as many look-ups, which a few
    // threads make side by side, each over a run of folders of its own.
    constexpr std::size_t kFilesPerThread = 8192;
    constexpr std::size_t kMostThreads = 4;
    // One thread for each full 8192 files, bounded by the processors and by four. 20000 files give
    // 20000 / 8192 = 2 threads; 100000 give 12, cut to 4 or to fewer processors. The lower bound
    // of 1 covers short lists and a hardware_concurrency of 0, and keeps the division below from
    // dividing by zero.
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(media.size() / kFilesPerThread, std::thread::hardware_concurrency()),
        1, kMostThreads);
    // Rounded up so that the shares cover the list: 20001 files on 2 threads give 10001, and the
    // second run ends at 20001 through the min below. An empty list gives a share of 0, but the
    // loop is not entered then because 0 < 0 is false.
    const std::size_t share = (media.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (std::size_t begin = share; begin < media.size(); begin += share)
    {
        helpers.emplace_back(lookUp, begin, std::min(begin + share, media.size()));
    }
    // The calling thread takes the first share itself, so a short list starts no thread at all.
    lookUp(0, std::min(share, media.size()));
    for (std::thread& helper : helpers)
    {
        // The helpers write into facts and use this function's locals by reference, so they must
        // have ended before it returns.
        helper.join();
    }
    return facts;
}

// The result points into the argument and lives no longer than it. A text without a slash gives an
// empty name, not the whole text.
std::u16string_view NameOfUrl(std::u16string_view url)
{
    const std::size_t slash = url.find_last_of(u'/');
    return slash == std::u16string_view::npos ? std::u16string_view() : url.substr(slash + 1);
}

// The part of a name after its first "\", or nothing without one.
std::optional<std::u16string_view> ImportPart(std::u16string_view name)
{
    const std::size_t slash = name.find(u'\\');
    return slash == std::u16string_view::npos ? std::nullopt
                                              : std::optional(name.substr(slash + 1));
}

// An absent key, a failed read and a value that is not REG_SZ all give an empty name, which
// callers treat as no import playlist.
std::u16string ReadImportName()
{
    HKEY key = nullptr;
    if (platform::config::RegOpenKeyEx(HKEY_CURRENT_USER, kImportKey, 0, KEY_READ, &key) != 0)
    {
        return {};
    }
    WCHAR value[MAX_PATH] = {};
    // The last unit is kept out of the size offered, so the zero-filled array still ends in a zero
    // when the stored text has none.
    DWORD size = sizeof value - sizeof(WCHAR);
    DWORD type = 0;
    const LONG result = platform::config::RegQueryValueEx(key, u"Name", nullptr, &type,
                                                          reinterpret_cast<BYTE*>(value), &size);
    platform::config::RegCloseKey(key);
    return result == 0 && type == REG_SZ ? std::u16string(value) : std::u16string();
}

bool StoreImportName(std::u16string_view name)
{
    HKEY key = nullptr;
    if (platform::config::RegCreateKeyEx(HKEY_CURRENT_USER, kImportKey, 0, nullptr, 0, KEY_WRITE,
                                         nullptr, &key, nullptr) != 0)
    {
        return false;
    }
    // The copy also supplies the terminating zero, which a string_view need not have.
    const std::u16string value(name.substr(0, kTextUnits));
    // The size is in bytes and includes the terminator: a name of 3 units is stored as (3 + 1) * 2
    // = 8 bytes.
    const LONG result = platform::config::RegSetValueEx(
        key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    platform::config::RegCloseKey(key);
    return result == 0;
}

// The author text, compared without regard to case, is the only mark of a program playlist.
// InsertPlaylist sets it, and both InitPlaylist and DeleteProgramPlaylists rely on it.
bool IsProgramPlaylist(const IPlayerPlaylist& playlist)
{
    return platform::base::EqualsNoCase(playlist.Author(), kProgramAuthor);
}
} // namespace

const std::u16string& CWmpMediaItem::Path() const
{
    // Static because the function returns a reference, which has to stay valid for an item without
    // a media object too.
    static const std::u16string kNone;
    return pMedia != nullptr ? pMedia->SourceUrl() : kNone;
}

std::u16string_view CWmpMediaItem::Name() const
{
    return NameOfUrl(Path());
}

CPlaylistMgt::CPlaylistMgt(std::shared_ptr<IPlayerLibrary> pLibrary, std::u16string_view extensions)
    : m_pLibrary(std::move(pLibrary))
{
    // The whole list the host sends, however long, split at ";".
    std::size_t start = 0;
    // The "<=" lets an empty text through once, so the list always gets at least one token;
    // "mp3;wma;" gives "mp3", "wma" and an empty one.
    while (start <= extensions.size())
    {
        const std::size_t end = std::min(extensions.find(u';', start), extensions.size());
        m_extensions.emplace_back(extensions.substr(start, end - start));
        start = end + 1;
    }
    // Empty tokens at the end are dropped, but the first token stays even when empty, because
    // PassesFilter reads an empty first token as "no filter".
    while (!m_extensions.empty() && m_extensions.back().empty() && m_extensions.size() > 1)
    {
        m_extensions.pop_back();
    }
}

HRESULT CPlaylistMgt::SetParam(INT32 id, const WCHAR* value)
{
    // Only ids 7 to 10 carry texts; the others point at values of other
    // types, which must not be read as a string.
    if (value == nullptr || id < 7 || id > 10)
    {
        return E_FAIL;
    }
    const std::u16string_view text(value);
    switch (id)
    {
    case 7:
        m_strText7 = text.substr(0, kTextUnits);
        return S_OK;
    case 8:
        // Any text other than "1" switches the mode off. The collections already listed stay as
        // they are until the next InitPlaylist.
        m_bTSYPlsMode = platform::base::EqualsNoCase(text, u"1");
        return S_OK;
    case 9:
        // Only the exact text "0" deletes; any other value is accepted and does nothing.
        if (text == u"0")
        {
            DeleteProgramPlaylists();
        }
        return S_OK;
    case 10:
        m_strText10 = text.substr(0, kTextUnits);
        return S_OK;
    default:
        return E_FAIL;
    }
}

// A plain comparison of endings, without regard to case: the token ".mp3" accepts "/music/A.MP3".
// The dot counts only if the host's token has one, so "mp3" would also accept a name ending in
// "xmp3". Reads only m_extensions, which lets FactsOfEach call it from several threads.
bool CPlaylistMgt::PassesFilter(std::u16string_view url) const
{
    if (m_extensions.empty() || m_extensions.front().empty())
    {
        return true;
    }
    return std::any_of(m_extensions.begin(), m_extensions.end(),
                       [&](const std::u16string& token)
                       {
                           // An empty token in the middle of the list is skipped, since every path
                           // ends in the empty text and would pass. The length test keeps the
                           // subtraction below from wrapping round.
                           return !token.empty() && url.size() >= token.size() &&
                                  platform::base::EqualsNoCase(
                                      url.substr(url.size() - token.size()), token);
                       });
}

// pPlaylist must not be null. An empty name adds nothing, so a playlist without a name is not
// listed.
void CPlaylistMgt::AppendCollection(int kind, std::u16string name,
                                    std::shared_ptr<IPlayerPlaylist> pPlaylist)
{
    if (name.empty())
    {
        return;
    }
    auto pCollection = std::make_unique<CWmpCollection>();
    pCollection->nKind = kind;
    pCollection->strName = std::move(name);
    const std::vector<std::shared_ptr<IPlayerMedia>> media = pPlaylist->Items();
    const std::vector<std::optional<FileFacts>> facts =
        FactsOfEach(media, [this](std::u16string_view url) { return PassesFilter(url); });
    pCollection->items.reserve(media.size());
    for (std::size_t i = 0; i < media.size(); ++i)
    {
        // Empty for a file that the filter rejects and for one that cannot be looked up. The
        // positions in items can therefore differ from those in the playlist, and items must be
        // matched by their media object, not by index.
        if (!facts[i])
        {
            continue;
        }
        auto pItem = std::make_unique<CWmpMediaItem>();
        pItem->ullLastWriteTime = facts[i]->ullLastWriteTime;
        pItem->ullSize = facts[i]->ullSize;
        pItem->pMedia = media[i];
        pCollection->items.push_back(std::move(pItem));
    }
    // Moved only now, because Items() above still needed it. The collection keeps the playlist
    // alive for later edits.
    pCollection->pPlaylist = std::move(pPlaylist);
    m_collections.push_back(std::move(pCollection));
}

// Drops the old list before anything else, so a failure leaves no old collections behind. When
// only reading the playlists fails, the "Music" collection is already in the list;
// GetCollectionCount clears it.
bool CPlaylistMgt::InitPlaylist()
{
    TraceMessage(u"WMP Init Playlist is starting...");
    m_collections.clear();
    const std::u16string importName = ReadImportName();
    if (m_pLibrary == nullptr)
    {
        return false;
    }
    TraceMessage(u"WMP InitPlaylist() to get Music playlist...");
    std::shared_ptr<IPlayerPlaylist> pAll = m_pLibrary->AllMedia();
    if (pAll == nullptr)
    {
        TraceMessage(u"[CPlaylistMgt::InitPlaylist()] "
                     u"pWMPMediaCollection->getAll(&pCurrentWMPPlaylist) is Failed!");
        return false;
    }
    AppendCollection(CWmpCollection::enumKind_Library, u"Music", std::move(pAll));
    TraceMessage(u"WMP InitPlaylist() to get User playlist...");
    std::vector<std::shared_ptr<IPlayerPlaylist>> playlists;
    if (!m_pLibrary->Playlists(playlists))
    {
        TraceMessage(u"[CPlaylistMgt::InitPlaylist()] "
                     u"pWMPMediaCollection->getByAttribute(bstrAttrName, bstrAttrValue, "
                     u"&pWMPItems) is Failed!");
        return false;
    }
    // Each playlist is its own collection, namesakes included: a
    // collection always stands for exactly one playlist.
    for (auto it = playlists.rbegin(); it != playlists.rend(); ++it)
    {
        const std::u16string url = (*it)->SourceUrl();
        const std::u16string name = (*it)->Name();
        const std::optional<std::u16string_view> part = ImportPart(name);
        // Hides the import playlist last stored by InsertPlaylist: with "Party" stored, a playlist
        // named "x\party" is skipped. An empty stored name hides none.
        if (part && !importName.empty() && platform::base::EqualsNoCase(*part, importName))
        {
            continue;
        }
        TraceMessage(u"[CPlaylistMgt::InitPlaylist()]:SourceURL = %s, WMPItemName = %s",
                     url.c_str(), name.c_str());
        const bool program = IsProgramPlaylist(**it);
        // The mode chooses one of two separate sets: program playlists when it is on, the others
        // when it is off.
        if (program != m_bTSYPlsMode)
        {
            continue;
        }
        TraceMessage(program ? u"[m_bTSYPlsMode==bIsTSYCategory==TRUE]:SourceURL = %s, "
                               u"PlaylistName = %s"
                             : u"[m_bTSYPlsMode==bIsTSYCategory==FALSE]:SourceURL = %s, "
                               u"PlaylistName = %s",
                     url.c_str(), name.c_str());
        AppendCollection(program ? CWmpCollection::enumKind_Program
                                 : CWmpCollection::enumKind_Library,
                         name, *it);
    }
    // The first collection, "Music", is left out of the sort and keeps index 0. Names compare by
    // their UTF-16 units, so "Zebra" comes before "alpha".
    if (m_collections.size() > 1)
    {
        std::stable_sort(m_collections.begin() + 1, m_collections.end(),
                         [](const auto& a, const auto& b) { return a->strName < b->strName; });
    }
    return true;
}

// Not a plain getter: each call reads the library again and replaces every collection, so IDs
// handed out earlier must be fetched anew. A failure looks the same as an empty list, 0.
int CPlaylistMgt::GetCollectionCount()
{
    if (!InitPlaylist())
    {
        m_collections.clear();
        return 0;
    }
    return static_cast<int>(m_collections.size());
}

// The address can serve as an ID because the vector holds pointers: sorting it or growing it moves
// the pointers, not the collections. 0 means that there is no such index.
UINT64 CPlaylistMgt::GetCollectionIDByIndex(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_collections.size()
               ? reinterpret_cast<UINT64>(m_collections[index].get())
               : 0;
}

// The ID is only compared with the addresses in the list and never dereferenced, so an unknown
// number gives null instead of a bad access.
CWmpCollection* CPlaylistMgt::FindCollection(UINT64 id) const
{
    for (const auto& pCollection : m_collections)
    {
        if (reinterpret_cast<UINT64>(pCollection.get()) == id)
        {
            return pCollection.get();
        }
    }
    return nullptr;
}

HRESULT CPlaylistMgt::GetCollectionProperty(UINT64 collection, int property, WCHAR* out) const
{
    const CWmpCollection* pCollection = FindCollection(collection);
    if (pCollection == nullptr || out == nullptr)
    {
        return E_FAIL;
    }
    switch (property)
    {
    case 0:
        // A name too long for the host's buffer is refused, never cut.
        return platform::base::CopyWhole(out, MAX_PATH, pCollection->strName) ? S_OK : E_FAIL;
    case 1:
        return S_OK;
    case 2:
        return WriteText(out, pCollection->nKind == CWmpCollection::enumKind_Program ? u"WMPTSY"
                                                                                     : u"WMPMusic");
    case 3:
    case 6:
    case 8:
    case 9:
        return WriteText(out, u"0");
    // The buffer still receives "0" for an unknown property, although the call reports failure.
    default:
        static_cast<void>(WriteText(out, u"0"));
        return E_FAIL;
    }
}

// The count travels in the HRESULT itself. E_FAIL is negative, which tells an unknown collection
// from an empty one, whose count is 0.
HRESULT CPlaylistMgt::GetMediaCount(UINT64 collection) const
{
    const CWmpCollection* pCollection = FindCollection(collection);
    return pCollection != nullptr ? static_cast<HRESULT>(pCollection->items.size()) : E_FAIL;
}

// The index counts the items kept by AppendCollection and those inserted since, not the entries of
// the playlist.
HRESULT CPlaylistMgt::GetMediaPropertyByIndex(UINT64 collection, int index, int property,
                                              WCHAR* out) const
{
    const CWmpCollection* pCollection = FindCollection(collection);
    if (pCollection == nullptr || out == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= pCollection->items.size())
    {
        return E_FAIL;
    }
    const CWmpMediaItem& item = *pCollection->items[index];
    switch (property)
    {
    case 0:
        return platform::base::CopyWhole(out, MAX_PATH, item.Name()) ? S_OK : E_FAIL;
    case 1:
        return platform::base::CopyWhole(out, MAX_PATH, item.Path()) ? S_OK : E_FAIL;
    case 4:
        // As the file was when the collection was filled (or the item inserted).
        external_playlist::WriteSplitDecimal(out, item.ullLastWriteTime);
        break;
    case 5:
        external_playlist::WriteSplitDecimal(out, item.ullSize);
        break;
    case 6:
        return WriteText(out, u"0");
    // The same address that RemoveItem later looks for among the collection's items.
    case 7:
        external_playlist::WriteItemIdText(out, reinterpret_cast<UINT64>(&item));
        break;
    default:
        break;
    }
    return S_OK;
}

// A name with a backslash, such as "x\Party", marks an import playlist: its part "Party" is stored
// in the registry, and the next InitPlaylist leaves that playlist out. The collection made here
// stays usable until then. In program mode the author is set as well, so that later listings
// recognise the playlist.
HRESULT CPlaylistMgt::InsertPlaylist(std::u16string_view name, UINT64* pCollection)
{
    const std::u16string whole(name);
    TraceMessage(u"[CPlaylistMgt::InsertPlaylist()] InsertPlaylist(%s) is starting.....",
                 whole.c_str());
    if (name.empty() || m_pLibrary == nullptr)
    {
        return E_FAIL;
    }
    std::shared_ptr<IPlayerPlaylist> pPlaylist;
    if (const std::optional<std::u16string_view> part = ImportPart(name))
    {
        // The import playlist of that name is reused, emptied.
        std::vector<std::shared_ptr<IPlayerPlaylist>> playlists;
        if (!m_pLibrary->Playlists(playlists))
        {
            return E_FAIL;
        }
        // Compares the whole name and its case, unlike the test in InitPlaylist, which looks only
        // at the part after the backslash.
        auto it = std::find_if(playlists.begin(), playlists.end(),
                               [&](const auto& p) { return p->Name() == name; });
        if (it != playlists.end())
        {
            pPlaylist = *it;
            if (!pPlaylist->Clear())
            {
                return E_FAIL;
            }
        }
        if (!StoreImportName(*part))
        {
            return E_FAIL;
        }
    }
    // Reached with a playlist only when an import playlist was found and emptied; otherwise a new
    // one is made.
    if (pPlaylist == nullptr)
    {
        pPlaylist = m_pLibrary->NewPlaylist(name);
    }
    if (pPlaylist == nullptr || (m_bTSYPlsMode && !pPlaylist->SetAuthor(kProgramAuthor)))
    {
        TraceMessage(u"Error: pWMPPlayListCollection == NULLL, ErrorCode == %d.....",
                     platform::base::GetLastError());
        return E_FAIL;
    }
    auto pNew = std::make_unique<CWmpCollection>();
    pNew->nKind =
        m_bTSYPlsMode ? CWmpCollection::enumKind_Program : CWmpCollection::enumKind_Library;
    pNew->strName = whole;
    pNew->pPlaylist = std::move(pPlaylist);
    if (pCollection != nullptr)
    {
        *pCollection = reinterpret_cast<UINT64>(pNew.get());
    }
    // Added at the end, out of name order; the next InitPlaylist sorts it in.
    m_collections.push_back(std::move(pNew));
    TraceMessage(u"[CPlaylistMgt::InsertPlaylist()] InsertPlaylist(%s) is successful....",
                 whole.c_str());
    return S_OK;
}

// Allowed only in program mode. The ID stays valid, and the collection keeps its place in the list
// until the next InitPlaylist, even if the new name sorts elsewhere.
HRESULT CPlaylistMgt::RenamePlaylist(UINT64 collection, std::u16string_view name)
{
    const std::u16string newName(name);
    TraceMessage(u"[CPlaylistMgt::RenamePlaylist()] RenamePlaylist(%s) is starting....",
                 newName.c_str());
    CWmpCollection* pCollection = FindCollection(collection);
    // SetName has to stay last: it writes to the library, and the earlier tests stop the chain
    // before it runs.
    if (!m_bTSYPlsMode || name.empty() || pCollection == nullptr ||
        pCollection->pPlaylist == nullptr || !pCollection->pPlaylist->SetName(name))
    {
        return E_FAIL;
    }
    pCollection->strName = newName;
    TraceMessage(u"[CPlaylistMgt::RenamePlaylist()] RenamePlaylist(%s) is successful....",
                 newName.c_str());
    return S_OK;
}

// For the "Music" collection the library reports success without removing anything, so only the
// collection leaves the list, and it returns with the next InitPlaylist.
HRESULT CPlaylistMgt::RemovePlaylist(UINT64 collection)
{
    TraceMessage(u"[CPlaylistMgt::RemovePlaylist()] RemovePlaylist is starting....");
    CWmpCollection* pCollection = FindCollection(collection);
    if (m_pLibrary == nullptr || pCollection == nullptr || pCollection->pPlaylist == nullptr)
    {
        return E_FAIL;
    }
    // Exactly the playlist this collection was read from or made as.
    if (!m_pLibrary->RemovePlaylist(*pCollection->pPlaylist))
    {
        return E_FAIL;
    }
    // Copied because the erase below destroys the collection, and the name is still needed for the
    // trace.
    const std::u16string name = pCollection->strName;
    m_collections.erase(std::find_if(m_collections.begin(), m_collections.end(),
                                     [&](const auto& p) { return p.get() == pCollection; }));
    TraceMessage(u"[CPlaylistMgt::RemovePlaylist()] RemovePlaylist(%s) is successful....",
                 name.c_str());
    return S_OK;
}

// The extension filter is not applied here, so a file it rejects can be inserted; it then
// disappears from the collection at the next InitPlaylist.
HRESULT CPlaylistMgt::InsertItem(UINT64 collection, std::u16string_view path, UINT64* pItem)
{
    const std::u16string file(path);
    TraceMessage(u"[CPlaylistMgt::InsertItem()] InsertItem(%s) is starting....", file.c_str());
    CWmpCollection* pCollection = FindCollection(collection);
    if (m_pLibrary == nullptr || pCollection == nullptr || pCollection->pPlaylist == nullptr)
    {
        return E_FAIL;
    }
    // The file is looked at first, so a folder or a missing file leaves
    // the playlist as it was.
    const std::optional<FileFacts> facts = FactsOf(file);
    if (!facts || facts->bFolder)
    {
        return E_FAIL;
    }
    // Null also for the "Music" collection, whose list is read-only.
    std::shared_ptr<IPlayerMedia> pMedia = pCollection->pPlaylist->Append(file);
    if (pMedia == nullptr)
    {
        return E_FAIL;
    }
    // Built from the facts taken before Append, so the item needs no second look-up.
    auto pNew = std::make_unique<CWmpMediaItem>();
    pNew->ullLastWriteTime = facts->ullLastWriteTime;
    pNew->ullSize = facts->ullSize;
    pNew->pMedia = std::move(pMedia);
    *pItem = reinterpret_cast<UINT64>(pNew.get());
    pCollection->items.push_back(std::move(pNew));
    TraceMessage(u"[CPlaylistMgt::InsertItem()] InsertItem(%s) is successful....", file.c_str());
    return S_OK;
}

// The item ID is searched for only within the given collection; an item of another collection is
// not found.
HRESULT CPlaylistMgt::RemoveItem(UINT64 collection, UINT64 item)
{
    CWmpCollection* pCollection = FindCollection(collection);
    if (pCollection == nullptr)
    {
        return E_FAIL;
    }
    auto it =
        std::find_if(pCollection->items.begin(), pCollection->items.end(),
                     [&](const auto& p) { return reinterpret_cast<UINT64>(p.get()) == item; });
    if (it == pCollection->items.end())
    {
        return E_FAIL;
    }
    // A copy, since Name() points into the media object's text, and the item that holds that
    // object is gone by the last trace.
    const std::u16string name((*it)->Name());
    TraceMessage(u"[CPlaylistMgt::RemoveItem()] RemoveItem(%s) is starting....", name.c_str());
    // The library's playlist is changed first; if it refuses, the item stays in the collection and
    // its ID remains valid.
    if (m_pLibrary == nullptr || pCollection->pPlaylist == nullptr || (*it)->pMedia == nullptr ||
        !pCollection->pPlaylist->Remove(*(*it)->pMedia))
    {
        return E_FAIL;
    }
    pCollection->items.erase(it);
    TraceMessage(u"[CPlaylistMgt::RemoveItem()] RemoveItem(%s) is successful....", name.c_str());
    return S_OK;
}

// Goes by the author alone and ignores the current mode. A playlist that cannot be removed does
// not stop the others, and nothing is reported to the caller. Collections already listed are not
// touched here.
void CPlaylistMgt::DeleteProgramPlaylists()
{
    std::vector<std::shared_ptr<IPlayerPlaylist>> playlists;
    if (m_pLibrary == nullptr || !m_pLibrary->Playlists(playlists))
    {
        return;
    }
    // The vector is this function's own list and shares ownership of the playlists, so removing
    // them from the library does not disturb the loop.
    for (const auto& pPlaylist : playlists)
    {
        if (IsProgramPlaylist(*pPlaylist))
        {
            m_pLibrary->RemovePlaylist(*pPlaylist);
        }
    }
}

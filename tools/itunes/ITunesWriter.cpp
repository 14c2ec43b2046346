/*
 * Applies one exchange file to iTunes over COM: the file is parsed into a plan, paired with the
 * marks earlier runs left, and walked entry by entry. Both entry points share that walk and differ
 * in the playlist step they pass to it; one looks playlists up by name, the other by persistent
 * id, creating new ones inside a folder whose own id is kept in the registry. A step hands back
 * the playlist it found or made, and the entry's track changes then go to that playlist. Each
 * change is marked right after it succeeds, so an ordinary failure is only noted, while a mark
 * that cannot be written ends the run.
 */
#include "tools/itunes/ITunesWriter.h"

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "tools/itunes/AppliedMarks.h"
#include "tools/itunes/ExchangePlan.h"
#include "tools/itunes/ITunesInterfaces.h"
#include "tools/itunes/ReportError.h"

#include <string>
#include <system_error>
#include <utility>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

constexpr const char16_t* kImportKey = u"SOFTWARE\\Corvana\\Corvana tessaly\\TSYZoriImportPls";
constexpr const char16_t* kFolderKey = u"SOFTWARE\\Corvana\\Corvana tessaly\\TSYPlsFolder";
constexpr const char16_t* kOldFolderKey =
    u"SOFTWARE\\Corvana\\Corvana tessaly\\TSYPlsFolderPersistentID";
// Only the name a new folder starts with: ApplyLibraryExchange gives the folder the plan's name
// straight after opening it.
constexpr const char16_t* kFolderFirstName = u"Corvana Tessaly";
constexpr REGSAM kKeyAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// The first failure of a run: later changes are still tried.
void Note(HRESULT& result, HRESULT hr)
{
    // Only the first failure is kept, so the caller sees the earliest cause. Success codes,
    // S_FALSE included, never replace the result.
    if (FAILED(hr) && SUCCEEDED(result))
    {
        result = hr;
    }
}

std::string Narrow(std::u16string_view text)
{
    return platform::base::Utf16ToUtf8(text);
}

// Holds COM open for one run. It has to be declared before any ComPtr of the same function: locals
// are destroyed in reverse order, so the interfaces are released before CoUninitialize runs.
class CComScope
{
public:
    CComScope()
        : m_initialised(SUCCEEDED(platform::com::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    {
    }
    ~CComScope()
    {
        // CoUninitialize must balance successful calls only. S_FALSE, the answer on a thread that
        // is already initialised, is a success and is balanced too; a failed call, such as one
        // made under another threading model, must not be.
        if (m_initialised)
        {
            platform::com::CoUninitialize();
        }
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    bool m_initialised;
};

// Owns one registry key handle and closes it once; copying is deleted because two owners would
// close the same handle twice. Create has to succeed before WriteText or ReadText is used, and is
// meant to be called once per object, as a second call would overwrite the open handle.
class CRegKey
{
public:
    CRegKey() = default;
    ~CRegKey()
    {
        if (m_hKey != nullptr)
        {
            platform::config::RegCloseKey(m_hKey);
        }
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Opens the key below HKEY_CURRENT_USER or creates it with its parents.
    [[nodiscard]] LONG Create(const char16_t* path, DWORD* disposition = nullptr)
    {
        return platform::config::RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr,
                                                REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr,
                                                &m_hKey, disposition);
    }

    // The suite's text values are 260 characters, the text padded with zeros.
    [[nodiscard]] LONG WriteText(const char16_t* name, std::u16string_view text)
    {
        // The whole array is written, not just the text: 260 characters of two bytes make 520
        // bytes whatever the length. Zeroing it first keeps stack contents out of the registry,
        // and a text that does not fit is refused instead of being cut.
        char16_t value[MAX_PATH] = {};
        if (!platform::base::CopyWhole(value, text))
        {
            return ERROR_INVALID_PARAMETER;
        }
        return platform::config::RegSetValueEx(m_hKey, name, 0, REG_SZ,
                                               reinterpret_cast<const BYTE*>(value), sizeof value);
    }

    std::optional<std::u16string> ReadText(const char16_t* name) const
    {
        // One element longer than the size offered to the query. A stored value may fill all 260
        // characters without a terminator, and the zero left in the last element still ends the
        // string. A longer value makes the query fail and reads as nullopt, like a missing value
        // or one of another type.
        char16_t value[MAX_PATH + 1] = {};
        DWORD type = REG_NONE;
        DWORD size = MAX_PATH * sizeof(char16_t);
        if (platform::config::RegQueryValueEx(m_hKey, name, nullptr, &type,
                                              reinterpret_cast<BYTE*>(value),
                                              &size) != ERROR_SUCCESS ||
            type != REG_SZ)
        {
            return std::nullopt;
        }
        return std::u16string(value);
    }

private:
    HKEY m_hKey = nullptr;
};

[[nodiscard]] HRESULT CreateApplication(ComPtr<IiTunes>& application)
{
    // Our COM layer has in-process servers only: whatever stands in for
    // iTunes' local server is loaded into this process.
    HRESULT hr = platform::com::CoCreateInstance(CLSID_iTunesApp, nullptr,
                                                 CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                                 IidOf<IiTunes>, application.ReceiveVoid());
    // Success with a null pointer is turned into E_NOINTERFACE, so callers need to test only the
    // result before using the application.
    if (FAILED(hr) || !application)
    {
        ReportError(TRUE, "----------------Create iTunesApp Failed by calling CoCreateInstance "
                          "---------------\n");
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    return S_OK;
}

[[nodiscard]] HRESULT LibraryPlaylists(IiTunes* application,
                                       ComPtr<IITPlaylistCollection>& playlists)
{
    ComPtr<IITSource> source;
    HRESULT hr = application->get_LibrarySource(source.Receive());
    if (SUCCEEDED(hr) && source)
    {
        hr = source->get_Playlists(playlists.Receive());
    }
    // Catches two cases at once: a library source that came back null, which leaves playlists
    // untouched, and a null collection. Both become E_POINTER, so success always comes with a
    // usable collection.
    if (SUCCEEDED(hr) && !playlists)
    {
        hr = E_POINTER;
    }
    if (FAILED(hr))
    {
        ReportError(TRUE, "iTunes gives no library playlists (0x%08lX)\n", hr);
    }
    return hr;
}

// A change that was made but cannot be marked stops the run: every later
// one would be made again by the next run.
constexpr HRESULT kMarkLost = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);

void ReportMarkLost()
{
    ReportError(TRUE, "What was applied cannot be marked beside the exchange file; stopping\n");
}

// The entry's track changes not yet marked as made.
[[nodiscard]] HRESULT ApplyTrackOps(IITPlaylist* playlist, const std::vector<TrackEntry>& tracks,
                                    AppliedMarks& marks, std::size_t entry)
{
    // An entry without tracks returns before the playlist is asked for its interfaces, so a
    // playlist that offers no IITUserPlaylist fails only when there is something to change in it.
    if (tracks.empty())
    {
        return S_OK;
    }
    ComPtr<IITTrackCollection> collection;
    HRESULT hr = playlist->get_Tracks(collection.Receive());
    ComPtr<IITUserPlaylist> user = ComPtr<IITPlaylist>(playlist).As<IITUserPlaylist>();
    // Both interfaces are needed: the collection finds tracks to delete, the user playlist takes
    // files. If get_Tracks succeeded but one of them is null, E_NOINTERFACE stands in for the
    // success code.
    if (FAILED(hr) || !collection || !user)
    {
        ReportError(TRUE, "The playlist takes no track changes (0x%08lX)\n", hr);
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    HRESULT result = S_OK;
    for (std::size_t index = 0; index < tracks.size(); ++index)
    {
        const TrackEntry& track = tracks[index];
        // The marks are keyed by position, entry and track index, which works because they were
        // opened together with the content of the same file.
        if (marks.TrackDone(entry, index))
        {
            continue;
        }
        if (track.op == TrackOp::Insert)
        {
            // iTunes reports through the status how the file was taken; it is not waited for.
            ComPtr<IITOperationStatus> status;
            hr = user->AddFile(Bstr(track.path).Get(), status.Receive());
            if (FAILED(hr))
            {
                ReportError(TRUE, "AddFile(%s) Failed (0x%08lX)\n", Narrow(track.path).c_str(), hr);
            }
        }
        else if (track.id)
        {
            ComPtr<IITTrack> found;
            hr = collection->get_ItemByPersistentID(track.id->high, track.id->low, found.Receive());
            // A track that is already gone leaves hr a success, so the deletion counts as made and
            // is marked; only a failed look-up or a failed Delete stays open for the next run.
            if (SUCCEEDED(hr) && found)
            {
                hr = found->Delete();
            }
            if (FAILED(hr))
            {
                ReportError(TRUE, "Deleting the track %s Failed (0x%08lX)\n",
                            Narrow(FormatPersistentId(*track.id)).c_str(), hr);
            }
        }
        Note(result, hr);
        // The mark is written per track and only after iTunes accepted the change. With three
        // tracks of which the second fails, the first and third are marked and the next run tries
        // the second alone.
        if (SUCCEEDED(hr) && !marks.MarkTrack(entry, index))
        {
            ReportMarkLost();
            return kMarkLost;
        }
    }
    return result;
}

// An existing folder of that name, never any other kind of playlist.
[[nodiscard]] HRESULT FindFolder(IITPlaylistCollection* playlists, const std::u16string& name,
                                 ComPtr<IITPlaylist>& folder)
{
    ComPtr<IITPlaylist> found;
    HRESULT hr = playlists->get_ItemByName(Bstr(name).Get(), found.Receive());
    if (FAILED(hr) || !found)
    {
        return hr;
    }
    ITUserPlaylistSpecialKind kind = ITUserPlaylistSpecialKindNone;
    ComPtr<IITUserPlaylist> user = found.As<IITUserPlaylist>();
    // A normal playlist that bears the name leaves folder null while the result is still S_OK.
    // InsertIntoFolder reads that as no such folder and creates one, so it does not try to create
    // a playlist inside something that is not a folder.
    if (user && SUCCEEDED(user->get_SpecialKind(&kind)) && kind == ITUserPlaylistSpecialKindFolder)
    {
        folder = std::move(found);
    }
    return S_OK;
}

// A playlist inside the folder named before the backslash; its name goes
// to "TSYZoriImportPls" for the media player's playlist plug-in.
[[nodiscard]] HRESULT InsertIntoFolder(IiTunes* application, const std::u16string& folderName,
                                       const std::u16string& listName,
                                       ComPtr<IITPlaylist>& playlist)
{
    ComPtr<IITPlaylistCollection> playlists;
    HRESULT hr = LibraryPlaylists(application, playlists);
    ComPtr<IITPlaylist> folder;
    if (SUCCEEDED(hr))
    {
        hr = FindFolder(playlists.Get(), folderName, folder);
    }
    // A null folder after a successful look-up is the ordinary first use of the name; a failed
    // look-up skips the creation, since the folder might exist after all.
    if (SUCCEEDED(hr) && !folder)
    {
        hr = application->CreateFolder(Bstr(folderName).Get(), folder.Receive());
    }
    ComPtr<IITUserPlaylist> user = folder.As<IITUserPlaylist>();
    if (FAILED(hr) || !user)
    {
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    ComPtr<IITPlaylist> created;
    hr = user->CreatePlaylist(Bstr(listName).Get(), created.Receive());
    if (FAILED(hr) || !created)
    {
        return FAILED(hr) ? hr : E_POINTER;
    }
    CRegKey key;
    LONG error = key.Create(kImportKey);
    if (error == ERROR_SUCCESS)
    {
        error = key.WriteText(u"Name", listName);
    }
    if (error != ERROR_SUCCESS)
    {
        ReportError(TRUE, "TSYZoriImportPls cannot take the name %s (error %lu)\n",
                    Narrow(listName).c_str(), static_cast<DWORD>(error));
        return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    }
    playlist = std::move(created);
    return S_OK;
}

const char* OpWord(PlaylistOp op)
{
    switch (op)
    {
    case PlaylistOp::Insert:
        return "Insert";
    case PlaylistOp::Rename:
        return "Rename";
    case PlaylistOp::Delete:
        return "Delete";
    case PlaylistOp::None:
        break;
    }
    return "None";
}

[[nodiscard]] HRESULT ApplyITunesPlaylistOp(IiTunes* application, const PlaylistEntry& entry,
                                            ComPtr<IITPlaylist>& playlist)
{
    // Every operation here needs a name: it is dereferenced before the operation is looked at, so
    // an entry without one must not reach this function.
    const std::u16string& name = *entry.name;
    const std::size_t slash = name.find(u'\\');
    if (entry.op == PlaylistOp::Insert)
    {
        // The first backslash divides folder from playlist: "Rock\Live" makes "Live" in the folder
        // "Rock", and "Rock\Live\2020" makes "Live\2020" in the same folder. A name without a
        // backslash becomes a playlist at the top of the library.
        HRESULT hr = slash == std::u16string::npos
                         ? application->CreatePlaylist(Bstr(name).Get(), playlist.Receive())
                         : InsertIntoFolder(application, name.substr(0, slash),
                                            name.substr(slash + 1), playlist);
        if (FAILED(hr) || !playlist)
        {
            ReportError(TRUE,
                        "*************piTunes->CreatePlaylist() Failed! pszPlsName= %s,pszPlsOp=%s "
                        "********\n",
                        Narrow(name).c_str(), OpWord(entry.op));
            return FAILED(hr) ? hr : E_POINTER;
        }
        return S_OK;
    }
    ComPtr<IITPlaylistCollection> playlists;
    HRESULT hr = LibraryPlaylists(application, playlists);
    if (FAILED(hr))
    {
        return hr;
    }
    const std::u16string lookedUp = slash == std::u16string::npos ? name : name.substr(slash + 1);
    hr = playlists->get_ItemByName(Bstr(lookedUp).Get(), playlist.Receive());
    // When the look-up succeeds but finds nothing, hr is S_OK and is returned as it is: the entry
    // is reported, ApplyEntries marks it as dealt with, and its tracks are passed over because
    // playlist is null.
    if (FAILED(hr) || !playlist)
    {
        ReportError(TRUE,
                    "*************pITPlaylistCollection->get_ItemByName() Failed! pszPlsName= "
                    "%s,pszPlsOp=%s ********\n",
                    Narrow(name).c_str(), OpWord(entry.op));
        return hr;
    }
    switch (entry.op)
    {
    case PlaylistOp::Rename:
        // The playlist keeps to its folder: the folder part is no part of its name.
        return playlist->put_Name(Bstr(lookedUp).Get());
    case PlaylistOp::Delete:
        return playlist->Delete();
    // An entry with no playlist operation still needs the look-up above, since the playlist it
    // found is where the entry's track changes go.
    case PlaylistOp::None:
    case PlaylistOp::Insert:
        break;
    }
    return S_OK;
}

[[nodiscard]] HRESULT ApplyFolderPlaylistOp(IITPlaylistCollection* playlists, IITPlaylist* folder,
                                            const PlaylistEntry& entry,
                                            ComPtr<IITPlaylist>& playlist)
{
    ComPtr<IITUserPlaylist> user = ComPtr<IITPlaylist>(folder).As<IITUserPlaylist>();
    if (!user)
    {
        return E_NOINTERFACE;
    }
    if (entry.op == PlaylistOp::Insert && entry.name)
    {
        HRESULT hr = user->CreatePlaylist(Bstr(*entry.name).Get(), playlist.Receive());
        // The condition groups as (FAILED(hr) || playlist), so a failure or a delivered playlist
        // returns hr, and a success without a playlist becomes E_POINTER.
        return FAILED(hr) || playlist ? hr : E_POINTER;
    }
    // From here on playlists are found by id alone. An entry without one succeeds with playlist
    // left null, so ApplyEntries makes no track changes for it.
    if (!entry.id)
    {
        return S_OK;
    }
    HRESULT hr =
        playlists->get_ItemByPersistentID(entry.id->high, entry.id->low, playlist.Receive());
    if (FAILED(hr) || !playlist)
    {
        return hr;
    }
    switch (entry.op)
    {
    case PlaylistOp::Rename:
        return playlist->put_Name(Bstr(*entry.name).Get());
    case PlaylistOp::Delete:
        return playlist->Delete();
    case PlaylistOp::None:
    case PlaylistOp::Insert:
        break;
    }
    return S_OK;
}

// The persistent id of a playlist iTunes gave; nullopt when it tells none.
std::optional<PersistentId> IdOf(IiTunes* application, IITPlaylist* playlist)
{
    platform::com::Variant object;
    object.Get()->vt = VT_DISPATCH;
    object.Get()->pdispVal = playlist;
    // Clearing a VT_DISPATCH variant releases the pointer it holds. The extra reference pays for
    // that release; without it the caller's own reference would be used up and the playlist could
    // be destroyed while still in use.
    playlist->AddRef();
    PersistentId id;
    if (FAILED(application->GetITObjectPersistentIDs(object.Get(), &id.high, &id.low)))
    {
        return std::nullopt;
    }
    return id;
}

// The playlist an earlier run's marked change found or made.
[[nodiscard]] HRESULT FindMarked(IiTunes* application, const AppliedMarks& marks, std::size_t entry,
                                 ComPtr<IITPlaylist>& playlist)
{
    const std::optional<PersistentId> id = marks.PlaylistOf(entry);
    // A mark may carry no id, as when the playlist was not found in the earlier run. Playlist then
    // stays null and the entry's tracks are passed over.
    if (!id)
    {
        return S_OK;
    }
    ComPtr<IITPlaylistCollection> playlists;
    HRESULT hr = LibraryPlaylists(application, playlists);
    if (SUCCEEDED(hr))
    {
        hr = playlists->get_ItemByPersistentID(id->high, id->low, playlist.Receive());
    }
    if (FAILED(hr) || !playlist)
    {
        ReportError(TRUE, "The playlist %s made by an earlier run is not found (0x%08lX)\n",
                    Narrow(FormatPersistentId(*id)).c_str(), hr);
        return FAILED(hr) ? hr : E_POINTER;
    }
    return S_OK;
}

// Each entry's playlist change, then, unless it deleted the playlist, its
// track changes on the playlist it found or made; what is marked as made
// is not made again, and each change made is marked.
template <class PlaylistStep>
[[nodiscard]] HRESULT ApplyEntries(IiTunes* application, const std::vector<PlaylistEntry>& entries,
                                   AppliedMarks& marks, PlaylistStep playlistStep)
{
    HRESULT result = S_OK;
    for (std::size_t index = 0; index < entries.size(); ++index)
    {
        const PlaylistEntry& entry = entries[index];
        ComPtr<IITPlaylist> playlist;
        HRESULT hr = S_OK;
        // A marked playlist change is not repeated, but its playlist is still needed for tracks
        // that an earlier run could not change, so it is fetched again by the id kept with the
        // mark.
        if (marks.PlaylistDone(index))
        {
            hr = FindMarked(application, marks, index, playlist);
        }
        else
        {
            hr = playlistStep(entry, playlist);
            // A step that succeeded without a playlist is marked as well, with no id, so it is not
            // tried again.
            if (SUCCEEDED(hr) &&
                !marks.MarkPlaylist(index,
                                    playlist ? IdOf(application, playlist.Get()) : std::nullopt))
            {
                ReportMarkLost();
                return kMarkLost;
            }
        }
        Note(result, hr);
        // Tests the playlist and not hr: after a failed rename the playlist is known all the same,
        // and its track changes are still tried.
        if (entry.op != PlaylistOp::Delete && playlist)
        {
            hr = ApplyTrackOps(playlist.Get(), entry.tracks, marks, index);
            // Checked apart from Note, which would record the failure and let the loop go on to
            // changes that could not be marked.
            if (hr == kMarkLost)
            {
                return hr;
            }
            Note(result, hr);
        }
    }
    return result;
}

// The plan of the exchange file, and the marks of what earlier runs made of it.
struct LoadedPlan
{
    ExchangePlan plan;
    AppliedMarks marks;
};

std::optional<LoadedPlan> LoadPlan(ExchangeKind kind, const std::filesystem::path& file)
{
    const std::optional<std::string> content = platform::fs::ReadFileContent(file);
    LoadedExchange loaded = content ? ParseExchangePlan(kind, *content)
                                    : LoadedExchange{std::nullopt, "it cannot be read"};
    if (!loaded.plan)
    {
        ReportError(TRUE, "The exchange file %s is refused: %s\n", file.c_str(),
                    loaded.error.c_str());
        return std::nullopt;
    }
    // The content can be dereferenced here because a file that could not be read has no plan and
    // was turned away above. Opening the marks before iTunes is contacted means nothing is applied
    // that could not be recorded.
    std::optional<AppliedMarks> marks = AppliedMarks::Open(file, *content);
    if (!marks)
    {
        ReportError(TRUE, "%s cannot be marked as it is applied; it stays\n", file.c_str());
        return std::nullopt;
    }
    return LoadedPlan{std::move(*loaded.plan), std::move(*marks)};
}

bool FileExists(const std::filesystem::path& file)
{
    // The overload with an error code does not throw; a check that fails answers false, as for a
    // missing file.
    std::error_code error;
    return std::filesystem::exists(file, error);
}

// The suite's folder: found by the id kept in the registry, or made anew
// and its id kept. The id value is written once before anything is made,
// so that a folder is never made whose id could not be kept; a new folder
// whose id cannot be learnt or kept after all is taken away again.
[[nodiscard]] HRESULT OpenSuiteFolder(IiTunes* application, IITPlaylistCollection* playlists,
                                      ComPtr<IITPlaylist>& folder)
{
    // The result is not looked at, so a key that does not exist does not hold up the run.
    platform::config::RegDeleteTree(HKEY_CURRENT_USER, kOldFolderKey);
    CRegKey key;
    DWORD disposition = 0;
    LONG error = key.Create(kFolderKey, &disposition);
    std::optional<std::u16string> stored;
    if (error == ERROR_SUCCESS && disposition == REG_OPENED_EXISTING_KEY)
    {
        stored = key.ReadText(u"PersistentID");
    }
    // Runs only when no text could be read, so this trial write never replaces an id that is
    // already stored.
    if (error == ERROR_SUCCESS && !stored)
    {
        error = key.WriteText(u"PersistentID", u"");
    }
    if (error != ERROR_SUCCESS)
    {
        ReportError(TRUE, "TSYPlsFolder cannot keep the folder's id (error %lu)\n",
                    static_cast<DWORD>(error));
        return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    }
    // Stored text that is not a valid id counts as no id and leads to a new folder, the same as a
    // first run.
    const std::optional<PersistentId> id = stored ? ParsePersistentId(*stored) : std::nullopt;
    HRESULT hr = S_OK;
    if (id)
    {
        // Only a folder iTunes no longer has is made anew: a failed look-up
        // would leave the user's folder beside a second one.
        hr = playlists->get_ItemByPersistentID(id->high, id->low, folder.Receive());
        // Only a successful look-up that returned null gets past this point. A failure and a
        // folder that was found both return here, the latter with S_OK.
        if (FAILED(hr) || folder)
        {
            if (FAILED(hr))
            {
                ReportError(TRUE, "iTunes cannot look the folder up (0x%08lX)\n", hr);
            }
            return hr;
        }
    }
    hr = application->CreateFolder(Bstr(kFolderFirstName).Get(), folder.Receive());
    if (FAILED(hr) || !folder)
    {
        ReportError(TRUE, "iTunes cannot create the folder (0x%08lX)\n", hr);
        return FAILED(hr) ? hr : E_POINTER;
    }
    platform::com::Variant object;
    object.Get()->vt = VT_DISPATCH;
    object.Get()->pdispVal = folder.Get();
    folder->AddRef();
    PersistentId made;
    hr = application->GetITObjectPersistentIDs(object.Get(), &made.high, &made.low);
    if (SUCCEEDED(hr))
    {
        error = key.WriteText(u"PersistentID", FormatPersistentId(made));
        // Zero, a successful write, maps to S_OK, while error 5 becomes 0x80070005. One FAILED
        // test below therefore covers both an id that was not learnt and one that was not stored.
        hr = HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    }
    if (FAILED(hr))
    {
        // Every later run would make another folder beside one whose id is lost.
        const HRESULT removed = folder->Delete();
        ReportError(TRUE,
                    "TSYPlsFolder cannot keep the new folder's id (0x%08lX); removing the "
                    "folder: 0x%08lX\n",
                    hr, removed);
        // The caller must not be left holding a folder that was just deleted. The result returned
        // is the original failure, not the outcome of the removal, which is only reported.
        folder.Reset();
        return hr;
    }
    return S_OK;
}
} // namespace

HRESULT ApplyITunesExchange(const std::filesystem::path& file)
{
    if (!FileExists(file))
    {
        return S_FALSE;
    }
    // The file is read and checked before COM is started, so a refused file never causes iTunes to
    // be loaded.
    std::optional<LoadedPlan> loaded = LoadPlan(ExchangeKind::ITune, file);
    if (!loaded)
    {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    CComScope com;
    ComPtr<IiTunes> application;
    HRESULT hr = CreateApplication(application);
    if (FAILED(hr))
    {
        return hr;
    }
    return ApplyEntries(application.Get(), loaded->plan.entries, loaded->marks,
                        [&](const PlaylistEntry& entry, ComPtr<IITPlaylist>& playlist)
                        { return ApplyITunesPlaylistOp(application.Get(), entry, playlist); });
}

HRESULT ApplyLibraryExchange(const std::filesystem::path& file)
{
    if (!FileExists(file))
    {
        return S_FALSE;
    }
    std::optional<LoadedPlan> loaded = LoadPlan(ExchangeKind::TSY, file);
    if (!loaded)
    {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    const ExchangePlan& plan = loaded->plan;
    CComScope com;
    ComPtr<IiTunes> application;
    ComPtr<IITPlaylistCollection> playlists;
    ComPtr<IITPlaylist> folder;
    HRESULT hr = CreateApplication(application);
    if (SUCCEEDED(hr))
    {
        hr = LibraryPlaylists(application.Get(), playlists);
    }
    if (SUCCEEDED(hr))
    {
        hr = OpenSuiteFolder(application.Get(), playlists.Get(), folder);
    }
    if (FAILED(hr))
    {
        return hr;
    }
    // Switched off, the folder goes with all it contains and no entry is applied. Its id stays in
    // the registry; the next run's look-up then finds nothing and OpenSuiteFolder makes a new
    // folder.
    if (!plan.folder->enabled)
    {
        return folder->Delete();
    }
    // Set on every run, which also replaces the first name of a folder just made. Unlike a failed
    // entry, a failure here ends the run before any entry is tried.
    hr = folder->put_Name(Bstr(plan.folder->name).Get());
    if (FAILED(hr))
    {
        return hr;
    }
    return ApplyEntries(
        application.Get(), plan.entries, loaded->marks,
        [&](const PlaylistEntry& entry, ComPtr<IITPlaylist>& playlist)
        { return ApplyFolderPlaylistOp(playlists.Get(), folder.Get(), entry, playlist); });
}

BOOL WriteToiTunes(ExchangeKind kind, const std::filesystem::path& file)
{
    const HRESULT hr =
        kind == ExchangeKind::ITune ? ApplyITunesExchange(file) : ApplyLibraryExchange(file);
    // S_FALSE counts as success, so a file that does not exist gives TRUE.
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

// The tests' iTunes: the automation objects Orchardfeed calls, over the
// library file of fake_itunes_library.h. Each object is reloaded from the
// file when the application object is made and saved after every change.
// Names are found without regard to ASCII letter case; objects whose
// playlist or track is gone answer E_FAIL, as iTunes' deleted objects do.

#include "platform/base/case.h"
#include "platform/base/export.h"
#include "platform/base/text.h"
#include "platform/com/object.h"
#include "platform/com/server_exports.h"
#include "tools/itunes/ITunesInterfaces.h"
#include "tools/itunes/tests/fake_itunes_library.h"

namespace
{
using orchardfeed::testing::FakeLibrary;
using orchardfeed::testing::FakePlaylist;
using platform::com::ComObject;
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;
using platform::com::Via;

// The one library of the process, made on first use. The track and playlist objects keep ids and
// look them up here on each call, so none holds a pointer that a change to the vectors would leave
// dangling.
FakeLibrary& Library()
{
    static FakeLibrary library;
    return library;
}

// Ends a change: memory was altered first, and the caller hears of success only when the file
// could be written too.
HRESULT Saved()
{
    return Library().Save() ? S_OK : E_FAIL;
}

// The library stores names and paths as UTF-8, while the interfaces pass UTF-16 BSTRs.
std::string Narrow(BSTR text)
{
    return platform::base::Utf16ToUtf8(platform::com::BstrView(text));
}

// Lets the application learn the id behind an object it is handed.
struct IFakeObject : IUnknown
{
    static constexpr IID iid = MakeGuid(0x0C4A2DF1, 0x57E0, 0x4F1B, 0x9A63, 0x2E11F0A7C001);
    virtual std::uint64_t Id() = 0;

protected:
    // Neither public nor virtual: objects end through Release, not by deleting this interface.
    ~IFakeObject() = default;
};

// The late-binding half of IDispatch is a stub, with zero type infos and E_NOTIMPL from the other
// three methods, so calls have to go through the vtable.
#define FAKE_ITUNES_NO_TYPE_INFO                                                                   \
    HRESULT GetTypeInfoCount(UINT* count) override                                                 \
    {                                                                                              \
        *count = 0;                                                                                \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override                                          \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override                         \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override  \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }

// Creates a T, lets init fill in its fields (such as the id), then gives the caller one reference
// to release. On failure out is left unwritten, which is why the methods set their out pointer to
// null before they get here.
template <class T, class I, class Init>
HRESULT Make(I** out, Init init)
{
    ComObject<T>* object = nullptr;
    HRESULT hr = ComObject<T>::Create(&object);
    if (FAILED(hr))
    {
        return hr;
    }
    init(static_cast<T&>(*object));
    object->AddRef();
    *out = static_cast<I*>(object);
    return S_OK;
}

// Carries no state, since AddFile has finished its work before it returns one.
class CFakeStatus : public ObjectRoot, public IITOperationStatus
{
public:
    using ComInterfaces = InterfaceMap<IITOperationStatus, Via<IDispatch, IITOperationStatus>>;
    FAKE_ITUNES_NO_TYPE_INFO
};

// Holds nothing but the id. Two objects may stand for the same track; once it is deleted through
// one, the other's Delete finds no such id and answers E_FAIL.
class CFakeTrack : public ObjectRoot, public IITTrack, public IFakeObject
{
public:
    using ComInterfaces =
        InterfaceMap<IITTrack, Via<IITObject, IITTrack>, Via<IDispatch, IITTrack>, IFakeObject>;
    FAKE_ITUNES_NO_TYPE_INFO

    std::uint64_t m_id = 0;

    std::uint64_t Id() override { return m_id; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT Delete() override
    {
        // Fails under the name "DeleteTrack", so a test can refuse it apart from a playlist's
        // "Delete".
        if (Library().Fails("DeleteTrack") || !Library().Track(m_id))
        {
            return E_FAIL;
        }
        std::erase_if(Library().tracks, [&](const auto& track) { return track.id == m_id; });
        return Saved();
    }
};

// A view of one playlist's tracks: it stores the playlist's id and searches the library when
// asked.
class CFakeTracks : public ObjectRoot, public IITTrackCollection
{
public:
    using ComInterfaces = InterfaceMap<IITTrackCollection, Via<IDispatch, IITTrackCollection>>;
    FAKE_ITUNES_NO_TYPE_INFO

    std::uint64_t m_playlist = 0;

    HRESULT get_ItemByPersistentID(LONG high, LONG low, IITTrack** track) override
    {
        *track = nullptr;
        // Each half goes through uint32 first. A low half of 0x80000000 arrives as a negative LONG
        // and, widened directly, would turn the high half into ones. High 0x00000A1B and low
        // 0x0000F001 give 0x00000A1B0000F001.
        const std::uint64_t id =
            std::uint64_t(static_cast<std::uint32_t>(high)) << 32 | static_cast<std::uint32_t>(low);
        const auto* found = Library().Track(id);
        // Not found is S_OK with a null track, and a track held by another playlist counts as not
        // found.
        if (!found || found->playlist != m_playlist)
        {
            return S_OK;
        }
        return Make<CFakeTrack>(track, [&](CFakeTrack& t) { t.m_id = id; });
    }
};

// Serves lists and folders alike; the folder flag of the library item decides whether AddFile or
// CreatePlaylist is refused.
class CFakePlaylist : public ObjectRoot, public IITUserPlaylist, public IFakeObject
{
public:
    using ComInterfaces =
        InterfaceMap<IITUserPlaylist, Via<IITPlaylist, IITUserPlaylist>,
                     Via<IITObject, IITUserPlaylist>, Via<IDispatch, IITUserPlaylist>, IFakeObject>;
    FAKE_ITUNES_NO_TYPE_INFO

    std::uint64_t m_id = 0;

    std::uint64_t Id() override { return m_id; }

    HRESULT put_Name(BSTR name) override
    {
        FakePlaylist* self = Library().Playlist(m_id);
        if (Library().Fails("put_Name") || !self)
        {
            return E_FAIL;
        }
        self->name = Narrow(name);
        return Saved();
    }
    HRESULT Delete() override
    {
        if (Library().Fails("Delete") || !Library().Playlist(m_id))
        {
            return E_FAIL;
        }
        // Takes nested playlists and their tracks too; objects still held for them fail their
        // lookup from then on.
        Library().RemovePlaylist(m_id);
        return Saved();
    }
    HRESULT get_Tracks(IITTrackCollection** tracks) override
    {
        *tracks = nullptr;
        if (!Library().Playlist(m_id))
        {
            return E_FAIL;
        }
        return Make<CFakeTracks>(tracks, [&](CFakeTracks& t) { t.m_playlist = m_id; });
    }
    HRESULT AddFile(BSTR path, IITOperationStatus** status) override
    {
        *status = nullptr;
        const FakePlaylist* self = Library().Playlist(m_id);
        if (Library().Fails("AddFile") || !self || self->folder)
        {
            return E_FAIL;
        }
        // The path is kept as text and no file is opened, so tests can use paths that do not
        // exist.
        Library().AddTrack(m_id, Narrow(path));
        HRESULT hr = Saved();
        return SUCCEEDED(hr) ? Make<CFakeStatus>(status, [](CFakeStatus&) {}) : hr;
    }
    HRESULT get_SpecialKind(ITUserPlaylistSpecialKind* kind) override
    {
        // This is how a caller tells a folder from a list of the same name.
        const FakePlaylist* self = Library().Playlist(m_id);
        if (!self)
        {
            return E_FAIL;
        }
        *kind = self->folder ? ITUserPlaylistSpecialKindFolder : ITUserPlaylistSpecialKindNone;
        return S_OK;
    }
    HRESULT CreatePlaylist(BSTR name, IITPlaylist** playlist) override
    {
        *playlist = nullptr;
        const FakePlaylist* self = Library().Playlist(m_id);
        // The reverse of AddFile: only a folder takes a playlist. The failure name is shared with
        // the application's CreatePlaylist, so one "fail" line refuses both.
        if (Library().Fails("CreatePlaylist") || !self || !self->folder)
        {
            return E_FAIL;
        }
        return Created(Library().AddPlaylist(Narrow(name), m_id), playlist);
    }

    // Called with the id of an item already added: the file is saved first, and the object is made
    // only if that worked.
    static HRESULT Created(std::uint64_t id, IITPlaylist** playlist)
    {
        HRESULT hr = Saved();
        return SUCCEEDED(hr) ? Found(id, playlist) : hr;
    }
    static HRESULT Found(std::uint64_t id, IITPlaylist** playlist)
    {
        return Make<CFakePlaylist>(playlist, [&](CFakePlaylist& p) { p.m_id = id; });
    }
};

class CFakePlaylists : public ObjectRoot, public IITPlaylistCollection
{
public:
    using ComInterfaces =
        InterfaceMap<IITPlaylistCollection, Via<IDispatch, IITPlaylistCollection>>;
    FAKE_ITUNES_NO_TYPE_INFO

    HRESULT get_ItemByName(BSTR name, IITPlaylist** playlist) override
    {
        *playlist = nullptr;
        if (Library().Fails("get_ItemByName"))
        {
            return E_FAIL;
        }
        const std::string wanted = Narrow(name);
        // The first match in library order wins, at any depth and of either kind: with a list
        // "Phone" before a folder "Phone", the list is returned and the folder stays hidden.
        for (const FakePlaylist& candidate : Library().playlists)
        {
            if (platform::base::EqualsAsciiNoCase(candidate.name, wanted))
            {
                return CFakePlaylist::Found(candidate.id, playlist);
            }
        }
        // No match is a success with a null playlist, which a caller can tell from a failing
        // lookup.
        return S_OK;
    }
    HRESULT get_ItemByPersistentID(LONG high, LONG low, IITPlaylist** playlist) override
    {
        *playlist = nullptr;
        if (Library().Fails("get_ItemByPersistentID"))
        {
            return E_FAIL;
        }
        const std::uint64_t id =
            std::uint64_t(static_cast<std::uint32_t>(high)) << 32 | static_cast<std::uint32_t>(low);
        return Library().Playlist(id) ? CFakePlaylist::Found(id, playlist) : S_OK;
    }
};

class CFakeSource : public ObjectRoot, public IITSource
{
public:
    using ComInterfaces =
        InterfaceMap<IITSource, Via<IITObject, IITSource>, Via<IDispatch, IITSource>>;
    FAKE_ITUNES_NO_TYPE_INFO

    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Playlists(IITPlaylistCollection** playlists) override
    {
        *playlists = nullptr;
        return Library().Fails("get_Playlists")
                   ? E_FAIL
                   : Make<CFakePlaylists>(playlists, [](CFakePlaylists&) {});
    }
};

class CFakeApplication : public ObjectRoot, public IiTunes
{
public:
    using ComInterfaces = InterfaceMap<IiTunes, Via<IDispatch, IiTunes>>;
    FAKE_ITUNES_NO_TYPE_INFO

    HRESULT FinalConstruct()
    {
        // The library is replaced whole for each new application object, so the file a test wrote
        // before the run is what counts.
        Library() = FakeLibrary::Load();
        // Asked after loading, because the calls to fail are listed in the file too.
        return Library().Fails("CoCreateInstance") ? E_FAIL : S_OK;
    }

    HRESULT get_LibrarySource(IITSource** source) override
    {
        *source = nullptr;
        return Library().Fails("get_LibrarySource")
                   ? E_FAIL
                   : Make<CFakeSource>(source, [](CFakeSource&) {});
    }
    HRESULT CreatePlaylist(BSTR name, IITPlaylist** playlist) override
    {
        *playlist = nullptr;
        if (Library().Fails("CreatePlaylist"))
        {
            return E_FAIL;
        }
        return CFakePlaylist::Created(Library().AddPlaylist(Narrow(name)), playlist);
    }
    HRESULT GetITObjectPersistentIDs(VARIANT* object, LONG* high, LONG* low) override
    {
        if (Library().Fails("GetITObjectPersistentIDs"))
        {
            return E_FAIL;
        }
        if (object->vt != VT_DISPATCH || !object->pdispVal)
        {
            return E_INVALIDARG;
        }
        // Tracks and playlists offer this interface; an object without it, such as the source, has
        // no id and is answered with E_INVALIDARG.
        IFakeObject* fake = nullptr;
        if (FAILED(object->pdispVal->QueryInterface(IFakeObject::iid,
                                                    reinterpret_cast<void**>(&fake))))
        {
            return E_INVALIDARG;
        }
        // For 0x00000A1B0000F001 the high half becomes 0x00000A1B and the low half 0x0000F001.
        const std::uint64_t id = fake->Id();
        // Gives back the reference that QueryInterface added.
        fake->Release();
        *high = static_cast<LONG>(static_cast<std::uint32_t>(id >> 32));
        *low = static_cast<LONG>(static_cast<std::uint32_t>(id));
        return S_OK;
    }
    HRESULT CreateFolder(BSTR name, IITPlaylist** folder) override
    {
        *folder = nullptr;
        if (Library().Fails("CreateFolder"))
        {
            return E_FAIL;
        }
        return CFakePlaylist::Created(Library().AddPlaylist(Narrow(name), 0, true), folder);
    }
};

// Registered under iTunes' own class id, so a program that asks COM for iTunes gets this
// application object.
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CFakeApplication>(CLSID_iTunesApp, u"iTunes.Application",
                                             u"iTunes of the tests", u"Apartment"),
};

platform::com::ServerRegistration Registration()
{
    return {u"iTunes",
            MakeGuid(0x0C4A2DF1, 0x57E0, 0x4F1B, 0x9A63, 0x2E11F0A7C002),
            MakeGuid(0x0C4A2DF1, 0x57E0, 0x4F1B, 0x9A63, 0x2E11F0A7C003),
            1,
            0,
            u"iTunes of the tests",
            {},
            kClasses};
}
} // namespace

// Provides the module's entry points, among them the DllRegisterServer and DllUnregisterServer
// that the tests call by name.
CORVANA_COM_SERVER_EXPORTS(Registration())

#pragma once

// The part of iTunes' automation interface that Orchardfeed calls: the
// application object, the library source and its playlists, user
// playlists and folders, their tracks. iTunes is an outside component; on
// Linux nothing installs it, so whatever registers itself under the
// application's class implements these interfaces exactly as declared
// here (each an IDispatch-based interface, methods in this slot order).

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

enum ITUserPlaylistSpecialKind
{
    ITUserPlaylistSpecialKindNone = 0,
    ITUserPlaylistSpecialKindFolder = 4,
};

inline constexpr CLSID CLSID_iTunesApp =
    MakeGuid(0xDC0C2640, 0x1415, 0x4644, 0x875C, 0x6F4D769839BA);

struct IITOperationStatus : IDispatch
{
    static constexpr IID iid = MakeGuid(0x206479C9, 0xFE32, 0x4F9B, 0xA18A, 0x475AC939B479);

protected:
    ~IITOperationStatus() = default;
};

struct IITObject : IDispatch
{
    static constexpr IID iid = MakeGuid(0x9FAB0E27, 0x70D7, 0x4E3A, 0x9965, 0xB0C8B8869BB6);

    virtual HRESULT put_Name(BSTR name) = 0;

protected:
    ~IITObject() = default;
};

struct IITTrack : IITObject
{
    static constexpr IID iid = MakeGuid(0x4CB0915D, 0x1E54, 0x4727, 0xBAF3, 0xCE6CC9A225A1);

    virtual HRESULT Delete() = 0;

protected:
    ~IITTrack() = default;
};

struct IITTrackCollection : IDispatch
{
    static constexpr IID iid = MakeGuid(0x755D76F1, 0x6B85, 0x4CE4, 0x8F5F, 0xF88D9743DCD8);

    // S_OK with null when the collection holds no such track.
    virtual HRESULT get_ItemByPersistentID(LONG highID, LONG lowID, IITTrack** track) = 0;

protected:
    ~IITTrackCollection() = default;
};

struct IITPlaylist : IITObject
{
    static constexpr IID iid = MakeGuid(0x3D5E072F, 0x2A77, 0x4B17, 0x9E73, 0xE03B77CCCCA9);

    virtual HRESULT Delete() = 0;
    virtual HRESULT get_Tracks(IITTrackCollection** tracks) = 0;

protected:
    ~IITPlaylist() = default;
};

struct IITPlaylistCollection : IDispatch
{
    static constexpr IID iid = MakeGuid(0xFF194254, 0x909D, 0x4437, 0x9C50, 0x3AAC2AE6305C);

    // Both answer S_OK with null when no playlist matches.
    virtual HRESULT get_ItemByName(BSTR name, IITPlaylist** playlist) = 0;
    virtual HRESULT get_ItemByPersistentID(LONG highID, LONG lowID, IITPlaylist** playlist) = 0;

protected:
    ~IITPlaylistCollection() = default;
};

struct IITSource : IITObject
{
    static constexpr IID iid = MakeGuid(0xAEC1C4D3, 0xAEF1, 0x4255, 0xB892, 0x3E3D13ADFDF9);

    virtual HRESULT get_Playlists(IITPlaylistCollection** playlists) = 0;

protected:
    ~IITSource() = default;
};

// Asked of a playlist or a folder.
struct IITUserPlaylist : IITPlaylist
{
    static constexpr IID iid = MakeGuid(0x0A504DED, 0xA0B5, 0x465A, 0x8A94, 0x50E20D7DF692);

    virtual HRESULT AddFile(BSTR filePath, IITOperationStatus** status) = 0;
    virtual HRESULT get_SpecialKind(ITUserPlaylistSpecialKind* kind) = 0;
    // A playlist inside this folder.
    virtual HRESULT CreatePlaylist(BSTR playlistName, IITPlaylist** playlist) = 0;

protected:
    ~IITUserPlaylist() = default;
};

struct IiTunes : IDispatch
{
    static constexpr IID iid = MakeGuid(0x9DD6680B, 0x3EDC, 0x40DB, 0xA771, 0xE6FE4832E34A);

    virtual HRESULT get_LibrarySource(IITSource** source) = 0;
    virtual HRESULT CreatePlaylist(BSTR playlistName, IITPlaylist** playlist) = 0;
    // The persistent id of the object a VT_DISPATCH variant holds.
    virtual HRESULT GetITObjectPersistentIDs(VARIANT* object, LONG* highID, LONG* lowID) = 0;
    virtual HRESULT CreateFolder(BSTR folderName, IITPlaylist** folder) = 0;

protected:
    ~IiTunes() = default;
};

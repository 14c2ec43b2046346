#pragma once

// One file named by an "nfile" URI ("nfile://" kind "/" path, optionally
// "?|*|" name "=" number), as the framework reaches it: its times and size,
// its URI, a stream over it and its metadata. The kind is "win" (a PC file), "wpd" (a
// portable device's file) or "cd" (an audio-CD track). For "win" and
// "wpd" the number is the handle of the source record the thumbnail
// library registered (never an address); for "cd" it is the track's device
// value.
//
// Guarantees: a URI with an unknown handle, a number that is not one, an
// encoded zero byte or no path is refused; a device item hands out one
// stream while it lives. Every method takes the item's lock.
// The metadata is read once, through the framework's handler, and kept
// whole (every value as text) until the item goes; a file the handler
// cannot read keeps nothing, so the next call tries again.
// Cost: the status record is read once through the plug-in (again while
// its size is 0); the metadata reads the file once.

#include "lib/plugins/connector/TaplineLib.h"
#include "lib/plugins/filestream/BaseStream.h"
#include "outside/HalMetaData/HalMetaData.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object.h"

#include <mutex>
#include <string>

// The parts of an "nfile" URI: its kind, its decoded path and the number
// after "=" (kept as given when there is none).
struct NFileUriParts
{
    std::u16string kind;
    std::u16string path;
    INT64 sourceValue = 0;
};
// False for a URI without "//" or a "/" after it, a number that is not one,
// an encoded zero byte or no path.
[[nodiscard]] bool ParseNFileUri(const std::u16string& uri, NFileUriParts& parts);

class CNFileItem : public platform::com::ObjectRoot,
                   public platform::com::DispatchImpl<INFileItem, kNFileItemDispatch>,
                   public IQYDSDirEntryBasicInfo,
                   public IQYDSDirEntrySourceInfo,
                   public IQYDSLowLevelCreateStream,
                   public IQYDSLowLevelGetMetaData,
                   public IBaseStreamOwner
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INFileItem, platform::com::Via<IDispatch, INFileItem>,
                                    IQYDSDirEntryBasicInfo, IQYDSDirEntrySourceInfo,
                                    IQYDSLowLevelCreateStream, IQYDSLowLevelGetMetaData>;

    HRESULT SetURI(BSTR uri) override;
    HRESULT ParseURI() override;
    HRESULT BaseStreamRelease() override;

    HRESULT GetFileTimes(QYDSTimeStamp* creation, QYDSTimeStamp* lastModification,
                         QYDSTimeStamp* lastAccess) override;
    HRESULT GetFileSize(QYDSInt64* size) override;
    HRESULT GetAttributes(LONG* attributes) override;
    HRESULT GetUri(BSTR* uri) override;
    HRESULT CreateStream(LONG accessMode, LONG shareMode, IStream** stream) override;
    HRESULT GetMetaData(DWORD flags, IQYCFMediaObjectMetaData** metadata) override;

    ULONG OwnerAddRef() override { return static_cast<INFileItem*>(this)->AddRef(); }
    ULONG OwnerRelease() override { return static_cast<INFileItem*>(this)->Release(); }
    void OnBaseStreamRelease() override { BaseStreamRelease(); }

    // What ParseURI found (for the tests of its cases).
    const std::u16string& Kind() const { return m_strKind; }
    const std::u16string& Path() const { return m_strPath; }
    INT64 SourceValue() const { return m_nSourceValue; }

private:
    // The source record the URI stands for; false when it names none.
    bool SourceOf(SourceInfo& info, bool& present) const;
    HRESULT LoadStatus();
    // A stream over the file; a device item's stream is shared while it
    // lives only when `owner` is this item.
    HRESULT OpenStream(IStream** stream, IBaseStreamOwner* owner);
    // The framework's media-object metadata of what the handler read.
    HRESULT BuildMetaData(HalMetaData::IMetaDataContainer* container);

    std::recursive_mutex m_lock;
    std::u16string m_strUri;
    std::u16string m_strKind;
    std::u16string m_strPath;
    INT64 m_nSourceValue = 0;
    CardsiftStat m_status{};
    platform::com::ComPtr<IQYCFMediaObjectMetaData> m_pMetaData;
    IStream* m_pDeviceStream = nullptr; // not owned: it tells us when it goes
};

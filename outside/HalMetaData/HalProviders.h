#pragma once

// The framework's providers of URI schemes: a provider registers its
// accessors for a scheme in the provider registry (kept in the registry
// store below "Software\HalMetaData\Providers"), and the framework opens a
// URI of that scheme by asking the registered provider for the accessor it
// needs, such as a low-level stream over the file.
//
// The slot order of every interface is the calling contract between the
// framework and its providers.

#include "outside/HalMetaData/HalMediaObject.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

#include <map>
#include <string>
#include <string_view>

inline constexpr CLSID CLSID_QYProviderRegistry =
    MakeGuid(0x64014770, 0x1173, 0x44C7, 0xBBD9, 0x143B3B4EE552);
// Categories of provider entries.
inline constexpr GUID kCategoryUriAccess =
    MakeGuid(0x730F257A, 0x188D, 0x4B5D, 0x8CC7, 0xD1F1805114C2);
inline constexpr GUID kCategoryDirAccess =
    MakeGuid(0xA95B1354, 0x6782, 0x4FA6, 0xB4B3, 0x82B38C3397B4);

struct QYDSTimeStamp
{
    LONG lLow;
    LONG lHigh;
};
struct QYDSInt64
{
    LONG lLow;
    LONG lHigh;
};

// One accessor request of the framework; a provider completes it once.
struct IQYDSAccessorRequest : IUnknown
{
    static constexpr IID iid = MakeGuid(0x4a0d1f31, 0x5e2b, 0x4c79, 0x8f06, 0x2b9c7e1d3a54);
    [[nodiscard]] virtual HRESULT Complete(LONG status) = 0;

protected:
    ~IQYDSAccessorRequest() = default;
};

struct IQYDSDirectoryAccessorRequestHandler : IUnknown
{
    static constexpr IID iid = MakeGuid(0x4a0d1f32, 0x5e2b, 0x4c79, 0x8f06, 0x2b9c7e1d3a54);
    [[nodiscard]] virtual HRESULT HandleAccessorRequest(IQYDSAccessorRequest* request,
                                                        LONG reserved, BSTR uri, BSTR accessorName,
                                                        VARIANT* accessor) = 0;
    [[nodiscard]] virtual HRESULT HandleDirectoryRequest(IUnknown* request, LONG reserved,
                                                         BSTR uri) = 0;

protected:
    ~IQYDSDirectoryAccessorRequestHandler() = default;
};

struct IQYDSUriAccessProvider : IUnknown
{
    static constexpr IID iid = MakeGuid(0x684FE1FC, 0x482C, 0x48B6, 0x8D0A, 0x8DC39432CDB6);
    [[nodiscard]] virtual HRESULT OpenUriAs(BSTR uri, BSTR openFormat, VARIANT* uriAccess) = 0;

protected:
    ~IQYDSUriAccessProvider() = default;
};

// The framework's own URI access, which the root object also answers.
struct IQYUriAccess : IUnknown
{
    static constexpr IID iid = MakeGuid(0x60C86A8D, 0x86AF, 0x449F, 0xA5F6, 0xB5493E3EE981);
    // The accessor `openFormat` of the provider registered for the URI's scheme.
    [[nodiscard]] virtual HRESULT OpenUriAs(LONG reserved, BSTR uri, BSTR openFormat,
                                            VARIANT* uriAccess) = 0;

protected:
    ~IQYUriAccess() = default;
};

struct IQYDSDirEntryBasicInfo : IUnknown
{
    static constexpr IID iid = MakeGuid(0xE24321A4, 0x0680, 0x40F1, 0xB32C, 0x380091F2ADE9);
    [[nodiscard]] virtual HRESULT GetFileTimes(QYDSTimeStamp* creation,
                                               QYDSTimeStamp* lastModification,
                                               QYDSTimeStamp* lastAccess) = 0;
    [[nodiscard]] virtual HRESULT GetFileSize(QYDSInt64* size) = 0;
    [[nodiscard]] virtual HRESULT GetAttributes(LONG* attributes) = 0;

protected:
    ~IQYDSDirEntryBasicInfo() = default;
};

struct IQYDSDirEntrySourceInfo : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB265EBBC, 0x27FD, 0x434D, 0xB247, 0x548404B72DBB);
    [[nodiscard]] virtual HRESULT GetUri(BSTR* uri) = 0;

protected:
    ~IQYDSDirEntrySourceInfo() = default;
};

struct IQYDSLowLevelCreateStream : IUnknown
{
    static constexpr IID iid = MakeGuid(0x760876B6, 0x2EF3, 0x4910, 0xA313, 0xEDE64BB6FA43);
    [[nodiscard]] virtual HRESULT CreateStream(LONG accessMode, LONG shareMode,
                                               IStream** stream) = 0;

protected:
    ~IQYDSLowLevelCreateStream() = default;
};

// The metadata of the file a URI names.
struct IQYDSLowLevelGetMetaData : IUnknown
{
    static constexpr IID iid = MakeGuid(0x686F6C1A, 0xF8FA, 0x431E, 0x81D0, 0x2CBAC9581332);
    [[nodiscard]] virtual HRESULT GetMetaData(DWORD flags, IQYCFMediaObjectMetaData** metadata) = 0;

protected:
    ~IQYDSLowLevelGetMetaData() = default;
};

// One entry of the provider registry, written by its setters and kept by Commit.
struct IQYProviderRegistration : IUnknown
{
    static constexpr IID iid = MakeGuid(0x4a0d1f33, 0x5e2b, 0x4c79, 0x8f06, 0x2b9c7e1d3a54);
    [[nodiscard]] virtual HRESULT GetEntryId(BSTR* entryId) = 0;
    [[nodiscard]] virtual HRESULT GetCategory(BSTR* category) = 0;
    [[nodiscard]] virtual HRESULT GetVendor(BSTR* vendor) = 0;
    [[nodiscard]] virtual HRESULT GetDescription(BSTR* description) = 0;
    [[nodiscard]] virtual HRESULT SetVendor(BSTR vendor) = 0;
    [[nodiscard]] virtual HRESULT SetDescription(BSTR description) = 0;
    [[nodiscard]] virtual HRESULT GetVersion(BSTR* version) = 0;
    [[nodiscard]] virtual HRESULT SetVersion(BSTR version) = 0;
    [[nodiscard]] virtual HRESULT GetPropertyCount(LONG* count) = 0;
    [[nodiscard]] virtual HRESULT GetPropertyNameAt(LONG index, BSTR* name) = 0;
    [[nodiscard]] virtual HRESULT GetPropertyValueAt(LONG index, BSTR* value) = 0;
    [[nodiscard]] virtual HRESULT GetProperty(BSTR name, BSTR* value) = 0;
    [[nodiscard]] virtual HRESULT RemoveProperty(BSTR name) = 0;
    [[nodiscard]] virtual HRESULT SetProperty(BSTR name, BSTR value) = 0;
    [[nodiscard]] virtual HRESULT ClearProperties() = 0;
    [[nodiscard]] virtual HRESULT Commit() = 0;

protected:
    ~IQYProviderRegistration() = default;
};

struct IQYProviderRegistry : IUnknown
{
    static constexpr IID iid = MakeGuid(0xE15561B8, 0x69C4, 0x43EE, 0x9150, 0xE950D8C1EFB8);
    // The class of the provider of `accessor` for the scheme; S_FALSE for none.
    [[nodiscard]] virtual HRESULT FindUriProvider(BSTR schema, BSTR accessor, CLSID* provider) = 0;
    [[nodiscard]] virtual HRESULT GetEntryCount(BSTR category, LONG* count) = 0;
    [[nodiscard]] virtual HRESULT GetEntryAt(BSTR category, LONG index, BSTR* entryId) = 0;
    [[nodiscard]] virtual HRESULT IsRegistered(BSTR entryId, BSTR category,
                                               VARIANT_BOOL* registered) = 0;
    [[nodiscard]] virtual HRESULT OpenRegistration(BSTR entryId, BSTR category,
                                                   IQYProviderRegistration** registration) = 0;
    [[nodiscard]] virtual HRESULT Refresh() = 0;
    [[nodiscard]] virtual HRESULT RemoveRegistration(BSTR entryId, BSTR category) = 0;

protected:
    ~IQYProviderRegistry() = default;
};

namespace HalMetaData
{
class CQYProviderRegistry : public platform::com::ObjectRoot, public IQYProviderRegistry
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYProviderRegistry>;
    [[nodiscard]] HRESULT FindUriProvider(BSTR schema, BSTR accessor, CLSID* provider) override;
    [[nodiscard]] HRESULT GetEntryCount(BSTR category, LONG* count) override;
    [[nodiscard]] HRESULT GetEntryAt(BSTR category, LONG index, BSTR* entryId) override;
    [[nodiscard]] HRESULT IsRegistered(BSTR entryId, BSTR category,
                                       VARIANT_BOOL* registered) override;
    [[nodiscard]] HRESULT OpenRegistration(BSTR entryId, BSTR category,
                                           IQYProviderRegistration** registration) override;
    [[nodiscard]] HRESULT Refresh() override { return S_OK; }
    [[nodiscard]] HRESULT RemoveRegistration(BSTR entryId, BSTR category) override;
};

// A stream over the file a URI names, from the provider registered for its
// scheme; E_FAIL when none is registered or it refuses the URI.
[[nodiscard]] HRESULT OpenProviderStream(std::u16string_view uri, IStream** stream);
// The accessor of the provider registered for the URI's scheme.
[[nodiscard]] HRESULT OpenUriAccessor(std::u16string_view uri, std::u16string_view accessor,
                                      VARIANT* result);
} // namespace HalMetaData

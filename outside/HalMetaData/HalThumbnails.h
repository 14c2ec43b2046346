#pragma once

// The framework's root object and its thumbnail service, as the thumbnail
// library creates them by class: the service makes a small picture of a
// media file named by a path or an "nfile" URI, from the picture itself,
// the cover a media file carries, the first frame of its video, or the
// first page of a document.
//
// Pictures are decoded by Qt's image codecs (JPEG scaled while decoding),
// covers read through TagLib, video frames through libavcodec and
// libswscale, documents rendered by the document plug-in (HalDocuments.h). A result fits the asked
// box and keeps its proportions; a small picture is not enlarged.

#include "outside/HalMetaData/HalProviders.h"
#include "platform/base/guid.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_QYFramework =
    MakeGuid(0x8DEF38CF, 0x43CC, 0x44C3, 0xA8D8, 0xA69395CE9022);
inline constexpr CLSID CLSID_QYThumbnailService =
    MakeGuid(0x57FDB0CD, 0x799E, 0x454D, 0x8813, 0xC95235D574CD);

// Where a thumbnail came from, as the service reports it.
constexpr LONG kThumbnailFromPicture = 1;
constexpr LONG kThumbnailFromCover = 2;
constexpr LONG kThumbnailFromVideo = 4;
constexpr LONG kThumbnailFromDocument = 8;
// Flag of GetThumbnail: the result is a PNG (keeping transparency), else a JPEG.
constexpr LONG kThumbnailAsPng = 0x200;

struct IQYFramework : IUnknown
{
    static constexpr IID iid = MakeGuid(0x0337F680, 0x61BB, 0x4D47, 0xAE3D, 0x195DFF936E6E);
    // The framework's version, 0x0100 for 1.0.
    [[nodiscard]] virtual HRESULT GetVersion(LONG* version) = 0;

protected:
    ~IQYFramework() = default;
};

struct IQYThumbnailService : IUnknown
{
    static constexpr IID iid = MakeGuid(0xE2DF129E, 0x0383, 0x45FE, 0xA53F, 0xEAC6296DD9EA);
    [[nodiscard]] virtual HRESULT SetOptions(LONG options) = 0;
    // A picture of at most size by size pixels; S_OK with the stream and
    // the code of where it came from, E_FAIL when the file has none.
    [[nodiscard]] virtual HRESULT GetThumbnail(BSTR uri, LONG reserved, LONG size, LONG flags,
                                               LONG* code, IStream** picture) = 0;

protected:
    ~IQYThumbnailService() = default;
};

namespace HalMetaData
{
class CQYFramework : public platform::com::ObjectRoot, public IQYFramework, public IQYUriAccess
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYFramework, IQYUriAccess>;
    [[nodiscard]] HRESULT GetVersion(LONG* version) override;
    [[nodiscard]] HRESULT OpenUriAs(LONG reserved, BSTR uri, BSTR openFormat,
                                    VARIANT* uriAccess) override;
};

class CQYThumbnailService : public platform::com::ObjectRoot, public IQYThumbnailService
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYThumbnailService>;
    [[nodiscard]] HRESULT SetOptions(LONG) override { return S_OK; }
    [[nodiscard]] HRESULT GetThumbnail(BSTR uri, LONG reserved, LONG size, LONG flags, LONG* code,
                                       IStream** picture) override;
};

// The thumbnail of a stream's media file (the work of GetThumbnail).
[[nodiscard]] HRESULT MakeThumbnail(IStream* source, LONG size, LONG flags, LONG* code,
                                    IStream** picture);
} // namespace HalMetaData

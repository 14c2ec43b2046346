#pragma once

// The COM components of the in-house metadata framework that the metadata
// service creates by class (registered by HalMetadata's DllRegisterServer):
// the cover-art extractor, the CD-access factory over libcdio, the
// timeline-duration component (timelines of docs/timelines.md) and the
// file-identification lookup, which has no service to ask on Linux and
// answers "not available".
//
// CD text and lookup results are read into the caller's property
// containers under the keys "QYCdRip.MetaData.*" and "QYDS.MetaData.*".

#include "outside/HalMetaData/HalMetaData.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// "Not available": the component exists but has nothing to answer on Linux.
constexpr HRESULT HAL_E_NOT_AVAILABLE = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

inline constexpr CLSID CLSID_QYCoverArtExtractor =
    MakeGuid(0x6f1c2a10, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
inline constexpr CLSID CLSID_QYCdRipDiscAccessFactory =
    MakeGuid(0x6f1c2a11, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
inline constexpr CLSID CLSID_QYTimelineDuration =
    MakeGuid(0x6f1c2a12, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
inline constexpr CLSID CLSID_QYFileLookUp =
    MakeGuid(0x6f1c2a13, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
inline constexpr CLSID CLSID_QYFileItem =
    MakeGuid(0x6f1c2a14, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);

struct ICoverArtExtractor : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b10, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT Init(SHORT enable) = 0;
    [[nodiscard]] virtual HRESULT SetMode(LONG mode) = 0;
    // The first embedded picture of the media file (the front cover when
    // there is one); S_FALSE and no stream when the file has none.
    [[nodiscard]] virtual HRESULT GetPictureStream(BSTR path, IStream** stream) = 0;
    // The picture of a CD-identification result; S_FALSE when it has none.
    [[nodiscard]] virtual HRESULT GetResultPictureStream(IUnknown* result, IStream** stream) = 0;

protected:
    ~ICoverArtExtractor() = default;
};

struct ICdRipTrackInfo : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b11, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT GetBlockStart(LONG* start) = 0;
    [[nodiscard]] virtual HRESULT GetBlockCount(LONG* count) = 0;
    [[nodiscard]] virtual HRESULT GetBlockSize(LONG* size) = 0;
    // The track's own CD text ("QYCdRip.MetaData." keys).
    [[nodiscard]] virtual HRESULT GetMetaData(HalMetaData::IPropertyContainer* into) = 0;

protected:
    ~ICdRipTrackInfo() = default;
};

struct ICdRipDiscInfo : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b12, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT GetTrackCount(LONG* count) = 0;
    [[nodiscard]] virtual HRESULT GetTrackInfo(LONG index, ICdRipTrackInfo** track) = 0;
    // The disc's own CD text.
    [[nodiscard]] virtual HRESULT GetMetaData(HalMetaData::IPropertyContainer* into) = 0;

protected:
    ~ICdRipDiscInfo() = default;
};

struct ICdRipDiscAccess : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b13, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT GetDiscInfo(ICdRipDiscInfo** info) = 0;
    // The disc's table of contents as text: the track count, then each
    // track's first block and the lead-out block, in hexadecimal.
    [[nodiscard]] virtual HRESULT GetTocText(BSTR* toc) = 0;

protected:
    ~ICdRipDiscAccess() = default;
};

struct ICdRipDiscAccessFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b14, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    // The drive is a CD device or a cue sheet of a disc image.
    [[nodiscard]] virtual HRESULT CreateDiscAccessFromDrive(BSTR drive, LONG reserved1,
                                                            LONG reserved2,
                                                            ICdRipDiscAccess** access) = 0;

protected:
    ~ICdRipDiscAccessFactory() = default;
};

struct ITimelineDuration : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b15, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT GetDuration(BSTR timeline, LONGLONG* milliseconds) = 0;

protected:
    ~ITimelineDuration() = default;
};

struct IFileItem : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b16, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT SetPath(BSTR path) = 0;

protected:
    ~IFileItem() = default;
};

struct IFileLookUpResult : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b17, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT GetCount(LONG* count) = 0;
    // The name of the value at the index ("ALBUM", "ARTIST", ...).
    [[nodiscard]] virtual HRESULT GetName(LONG index, BSTR* name) = 0;
    [[nodiscard]] virtual HRESULT GetValue(LONG index, BSTR* value) = 0;

protected:
    ~IFileLookUpResult() = default;
};

struct IFileLookUp : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6f1c2b18, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
    [[nodiscard]] virtual HRESULT Init(BSTR pattern, SHORT enable) = 0;
    [[nodiscard]] virtual HRESULT Evaluate(IFileItem* file, IFileLookUpResult** result) = 0;

protected:
    ~IFileLookUp() = default;
};

#pragma once

// The data a drag carries: the format records, the storage media, the
// data object and its format enumerator, in the shapes and slot order of
// the home platform's uniform data transfer, and the helpers that copy and
// free a medium. Data objects are their owners' own; the platform only
// declares them.
//
// Within the process, which is all the suite needs: a medium's handles are
// this process's global memory blocks, bitmaps and streams. Global memory,
// bitmaps and streams are the media there are (no files, metafiles or
// storages), every format is for the screen (no target devices) and no
// data object advises anyone of changes.

#include "platform/base/export.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi_types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
using CLIPFORMAT = WORD;
constexpr UINT CF_BITMAP = 2;

// A target device is never made here: ptd is always null.
struct DVTARGETDEVICE;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

// Medium types, bits of FORMATETC::tymed; STGMEDIUM::tymed holds one.
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_GDI = 16;

struct FORMATETC
{
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    LONG lindex = -1;
    DWORD tymed = TYMED_NULL;
};

struct STGMEDIUM
{
    DWORD tymed = TYMED_NULL;
    union
    {
        HBITMAP hBitmap;
        HGLOBAL hGlobal = nullptr;
        IStream* pstm;
    };
    // When set, it owns the data: freeing the medium releases it instead.
    IUnknown* pUnkForRelease = nullptr;
};

constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);
constexpr HRESULT DV_E_CLIPFORMAT = static_cast<HRESULT>(0x8004006A);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006B);
constexpr HRESULT DATA_S_SAMEFORMATETC = static_cast<HRESULT>(0x00040130);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003);

struct IEnumFORMATETC : IUnknown
{
    static constexpr IID iid = MakeGuid(0x00000103, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** clone) = 0;

protected:
    ~IEnumFORMATETC() = default;
};

// Advise sinks and their enumerator only keep the slots their methods
// take; no data object of this platform advises.
struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : IUnknown
{
    static constexpr IID iid = MakeGuid(0x0000010E, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                            DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;

protected:
    ~IDataObject() = default;
};

// Frees what the medium holds (a block, a bitmap, a stream's reference),
// or only releases pUnkForRelease when that owns it; the medium is then
// empty.
void ReleaseStgMedium(STGMEDIUM* medium);

// A copy of a global memory block (flags as for GlobalAlloc) or, for
// CF_BITMAP, of a bitmap; null when it cannot be made.
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags);
} // namespace platform::ui
CORVANA_PLATFORM_API_END

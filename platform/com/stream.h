#pragma once

// The byte-stream interfaces ISequentialStream and IStream, in their slot
// order, for components that hand files to each other as streams. Only the
// declarations live here; each stream is an object of its owner.

#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/com/unknown.h"

CORVANA_PLATFORM_API_BEGIN

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG
{
    WCHAR* pwcsName; // from CoTaskMemAlloc, freed by the caller; null with STATFLAG_NONAME
    DWORD type;
    ULONGLONG cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : IUnknown
{
    static constexpr IID iid = MakeGuid(0x0c733a30, 0x2a1c, 0x11ce, 0xade5, 0x00aa0044773d);

    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream
{
    static constexpr IID iid = MakeGuid(0x0000000c, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
    virtual HRESULT SetSize(ULONGLONG newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, ULONGLONG cb, ULONGLONG* pcbRead,
                           ULONGLONG* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULONGLONG offset, ULONGLONG cb, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** stream) = 0;

protected:
    ~IStream() = default;
};

CORVANA_PLATFORM_API_END

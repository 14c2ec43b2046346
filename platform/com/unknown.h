#pragma once

// The root of every COM interface and the result codes of the COM layer.
//
// An interface is a struct of pure virtual methods and nothing else, so its
// vtable is the COM vtable: slot 0 QueryInterface, 1 AddRef, 2 Release, then
// the interface's own methods in declaration order. Interfaces have no
// virtual destructor (that would add slots); objects are destroyed by their
// own Release. Each interface names its IID as the static member `iid`,
// which IidOf<T> reads in place of __uuidof.

#include "platform/base/export.h"
#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

using SCODE = LONG;
using LCID = DWORD;

// Builds a GUID from its registry form's groups, for interface declarations.
constexpr GUID MakeGuid(DWORD d1, WORD d2, WORD d3, WORD d4, std::uint64_t node)
{
    return GUID{d1,
                d2,
                d3,
                {static_cast<BYTE>(d4 >> 8), static_cast<BYTE>(d4), static_cast<BYTE>(node >> 40),
                 static_cast<BYTE>(node >> 32), static_cast<BYTE>(node >> 24),
                 static_cast<BYTE>(node >> 16), static_cast<BYTE>(node >> 8),
                 static_cast<BYTE>(node)}};
}

struct IUnknown
{
    static constexpr IID iid = MakeGuid(0x00000000, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0x00000001, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

template <class T>
inline constexpr const IID& IidOf = T::iid;

// Result codes of the COM layer beyond the general ones in wintypes.h.
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801D);
CORVANA_PLATFORM_API_END

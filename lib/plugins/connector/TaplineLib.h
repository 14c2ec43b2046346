/*
 * Declares the identifiers and vtables through which callers and the registration code reach the
 * two classes; a holder of an INFileItem calls SetURI before ParseURI, as the provider does.
 */
#pragma once

// The COM identity of the nfile connector Tapline and its own dual
// interfaces; the framework's interfaces it serves are HalMetaData's.

#include "outside/HalMetaData/HalProviders.h"
#include "platform/com/dispatch.h"

#include <array>

inline constexpr GUID LIBID_TaplineLib =
    MakeGuid(0xD9CA5AF0, 0x8F4F, 0x409E, 0xB0DA, 0x32A7C26C0F86);
inline constexpr GUID APPID_Tapline = MakeGuid(0x253CF6F8, 0x651F, 0x42A3, 0x85AD, 0x32C5DD053089);
// The provider description in TaplineModule.cpp repeats this value as text, so the two must change
// together.
inline constexpr CLSID CLSID_NFileURIAccessProvider =
    MakeGuid(0xB63EC787, 0x4D73, 0x4C3F, 0x8173, 0xA601C828FDB6);
inline constexpr CLSID CLSID_NFileItem =
    MakeGuid(0xA66AB026, 0x577D, 0x404F, 0xB7E7, 0x19433F6C8C5C);

struct INFileURIAccessProvider : IDispatch
{
    static constexpr IID iid = MakeGuid(0xC612A1AC, 0x4D1F, 0x454B, 0x8C40, 0xB0F2FCA14878);

protected:
    ~INFileURIAccessProvider() = default;
};

// The order of the methods fixes their vtable slots after those of IDispatch, so moving one breaks
// callers built against the old order.
struct INFileItem : IDispatch
{
    static constexpr IID iid = MakeGuid(0x68AD2C2D, 0xAE86, 0x443A, 0x8A43, 0xC4E619B3A007);
    virtual HRESULT SetURI(BSTR uri) = 0;
    virtual HRESULT ParseURI() = 0;
    virtual HRESULT BaseStreamRelease() = 0;

protected:
    ~INFileItem() = default;
};

// Empty because the interface adds no method to IDispatch.
inline constexpr std::array<platform::com::DispatchMethod, 0> kNFileURIAccessProviderDispatch{};
inline constexpr platform::com::DispatchMethod kNFileItemDispatch[] = {
    PLATFORM_COM_DISPATCH(INFileItem, SetURI),
    PLATFORM_COM_DISPATCH(INFileItem, ParseURI),
    PLATFORM_COM_DISPATCH(INFileItem, BaseStreamRelease),
};

#pragma once

// Discwise, the outside CD-identification lookup, as a COM class: it turns
// a disc into its identification text and that text into a result of the
// online disc database. Linux has no such database service here: the
// identification text is made from the disc's table of contents, and every
// lookup answers "not available" (S_FALSE, no result).

#include "outside/HalMetaData/HalMetaData.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_DiscwiseCdId =
    MakeGuid(0x3a9e7d20, 0x5b61, 0x4c7f, 0x8e12, 0x6d5c4b3a2f10);

struct IDiscwiseResult : IUnknown
{
    static constexpr IID iid = MakeGuid(0x3a9e7d21, 0x5b61, 0x4c7f, 0x8e12, 0x6d5c4b3a2f10);
    virtual HRESULT GetDiscMetaData(HalMetaData::IPropertyContainer* into) = 0;
    virtual HRESULT GetTrackMetaData(LONG index, HalMetaData::IPropertyContainer* into) = 0;

protected:
    ~IDiscwiseResult() = default;
};

struct IDiscwiseCdId : IUnknown
{
    static constexpr IID iid = MakeGuid(0x3a9e7d22, 0x5b61, 0x4c7f, 0x8e12, 0x6d5c4b3a2f10);
    virtual HRESULT Init(SHORT enable, IUnknown* companion, IUnknown* companionInterface) = 0;
    // The identification text of the disc in the drive (a CD device or a
    // cue sheet).
    virtual HRESULT GetDiscId(BSTR drive, BSTR* toc) = 0;
    virtual HRESULT Lookup(BSTR toc, IDiscwiseResult** result) = 0;

protected:
    ~IDiscwiseCdId() = default;
};

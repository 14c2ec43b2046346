/*
 * Holds the container keys for four kinds of cover picture in one table and builds numbered keys
 * from its prefixes. RemoveAllCoverArt walks the same table that CoverArtKinds hands out, so code
 * that stores pictures under those keys and the removal here agree on the names. The table lives
 * as long as the program, so the returned span and reference stay valid.
 */
#include "lib/metadata/CoverArtKeys.h"

#include "platform/base/format.h"

namespace
{
// For "front" and "Front" the count key is "QYDS.MetaData.CoverArtFrontCount", and picture 0's
// image key is "QYDS.MetaData.CoverArtFrontImage.0".
#define TW_COVER(kind, Kind)                                                                       \
    CoverArtKind                                                                                   \
    {                                                                                              \
        u##kind, u"QYDS.MetaData.CoverArt" Kind "Count",                                           \
            u"QYDS.MetaData.CoverArt" Kind "MimeType.", u"QYDS.MetaData.CoverArt" Kind "Image.",   \
            u"QYDS.MetaData.CoverArt" Kind "Description."                                          \
    }
// OtherCoverArt picks entry 3 by position, so "other" must stay fourth.
const CoverArtKind kKinds[] = {
    TW_COVER("front", "Front"),
    TW_COVER("back", "Back"),
    TW_COVER("booklet", "Booklet"),
    TW_COVER("other", "Other"),
};
#undef TW_COVER
} // namespace

std::span<const CoverArtKind> CoverArtKinds()
{
    return kKinds;
}

const CoverArtKind& OtherCoverArt()
{
    return kKinds[3];
}

std::u16string CoverArtKey(const WCHAR* prefix, INT index)
{
    return platform::base::Format(u"%s%d", prefix, index);
}

HRESULT RemoveAllCoverArt(HalMetaData::IPropertyContainer* container)
{
    if (container == nullptr)
    {
        return E_POINTER;
    }
    for (const CoverArtKind& kind : kKinds)
    {
        if (!container->HasProperty(kind.countKey))
        {
            continue;
        }
        const INT count = container->GetInt(kind.countKey);
        for (INT i = 0; i < count; ++i)
        {
            for (const WCHAR* prefix :
                 {kind.mimeTypePrefix, kind.imagePrefix, kind.descriptionPrefix})
            {
                const HRESULT hr = container->RemoveProperty(CoverArtKey(prefix, i).c_str());
                if (FAILED(hr))
                {
                    return hr;
                }
            }
        }
        // The count goes last: without it, a later call could not find pictures left behind by a
        // failure midway.
        const HRESULT hr = container->RemoveProperty(kind.countKey);
        if (FAILED(hr))
        {
            return hr;
        }
    }
    return S_OK;
}

#pragma once

// The keys under which cover pictures travel through the in-house metadata
// library's containers: per kind of picture a count key and three numbered
// key prefixes (picture i's key is the prefix followed by i in decimal).

#include "outside/HalMetaData/HalMetaData.h"

#include <span>
#include <string>

struct CoverArtKind
{
    const WCHAR* name;
    const WCHAR* countKey;
    const WCHAR* mimeTypePrefix;
    const WCHAR* imagePrefix;
    const WCHAR* descriptionPrefix;
};

// "front", "back", "booklet", "other", in this order.
std::span<const CoverArtKind> CoverArtKinds();
const CoverArtKind& OtherCoverArt();
std::u16string CoverArtKey(const WCHAR* prefix, INT index);
// Removes every picture of every kind whose count key is present, then the
// count key itself; the first failure of the container ends it.
[[nodiscard]] HRESULT RemoveAllCoverArt(HalMetaData::IPropertyContainer* container);

#pragma once

// The program's own playlist kind: PLS files under the extension ".tsy",
// listed, named and given side files by that extension. Its children
// always start with ".tsy", also below a category whose extension was
// changed.

#include "lib/categories/model/Playlists.h"

class CPlaylistYDR final : public CPlaylists
{
public:
    CPlaylistYDR(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);

protected:
    CPlaylists* NewChild(std::u16string_view path) override;
    bool ChildTakesExtension() const override { return false; }
};

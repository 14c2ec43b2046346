/*
 * Sets its extension after the base constructor has set ".pls", and creates children of its own
 * class.
 */
#include "lib/categories/model/PlaylistYDR.h"

CPlaylistYDR::CPlaylistYDR(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlaylists(pView, pIndex, path)
{
    SetPlaylistExt(u".tsy");
}

CPlaylists* CPlaylistYDR::NewChild(std::u16string_view path)
{
    return new CPlaylistYDR(GetView(), GetIndex(), path);
}

/*
 * Holds the one table of creatable classes, which serves both the server's registration and
 * creation by CLSID. A class added to it is therefore registered and can be created without
 * further code here.
 */
#include "server/crateware/CratewareClasses.h"

#include "server/crateware/Album.h"
#include "server/crateware/AlbumFile.h"
#include "server/crateware/CratewareAccess.h"
#include "server/crateware/MMManagement.h"

namespace
{
using platform::com::ClassOf;

// In the order they are registered.
constexpr platform::com::ClassEntry kClasses[] = {
    ClassOf<CCratewareAccess>(CLSID_CratewareAccess, u"Crateware.CratewareAccess",
                              u"CratewareAccess Class", u"Both"),
    ClassOf<CMMManagement>(CLSID_MMManagement, u"Crateware.MMManagement", u"MMManagement Class",
                           u"Both"),
    ClassOf<CAlbumFile>(CLSID_AlbumFile, u"Crateware.AlbumFile", u"AlbumFile Class", u"Both"),
    ClassOf<CAlbum>(CLSID_Album, u"Crateware.Album", u"Album Class", u"Both"),
};
} // namespace

std::span<const platform::com::ClassEntry> CratewareClasses()
{
    // The span points into the constant table, which lives as long as the module, so callers may
    // keep it.
    return kClasses;
}

HRESULT CreateCratewareObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return platform::com::CreateFromClasses(kClasses, clsid, iid, ppv);
}

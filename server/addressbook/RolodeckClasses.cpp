/*
 * Holds the table of COM classes this server can create and the two ways to reach it.
 * RolodeckClasses hands out the table itself, and CreateRolodeckObject makes an object from it by
 * class id. Both read the same kClasses, so a class added there is known to both at once.
 */
#include "server/addressbook/RolodeckClasses.h"

#include "server/addressbook/AddrBookManager.h"
#include "server/addressbook/ContactGroup.h"
#include "server/addressbook/ContactItem.h"
#include "server/addressbook/MAPIAddrBook.h"
#include "server/addressbook/PropertyContact.h"
#include "server/addressbook/WABAddrBook.h"

namespace
{
using platform::com::ClassOf;

// In the order of the server's object map.
constexpr platform::com::ClassEntry kClasses[] = {
    ClassOf<CNAddrBookManager>(CLSID_NAddrBookManager, u"Rolodeck.NAddrBookManager",
                               u"NAddrBookManager Class", u"Both"),
    ClassOf<CNPropertyContact>(CLSID_NPropertyContact, u"Rolodeck.NPropertyContact",
                               u"NPropertyContact Class", u"Both"),
    ClassOf<CWABAddrBook>(CLSID_WABAddrBook, u"Rolodeck.WABAddrBook", u"WABAddrBook Class",
                          u"Both"),
    ClassOf<CMAPIAddrBook>(CLSID_MAPIAddrBook, u"Rolodeck.MAPIAddrBook", u"MAPIAddrBook Class",
                           u"Both"),
    ClassOf<CNWABContactItem>(CLSID_NWABContactItem, u"Rolodeck.NWABContactItem",
                              u"NWABContactItem Class", u"Both"),
    ClassOf<CNMAPIContactItem>(CLSID_NMAPIContactItem, u"Rolodeck.NMAPIContactItem",
                               u"NMAPIContactItem Class", u"Both"),
    ClassOf<CNWABContactGroup>(CLSID_NWABContactGroup, u"Rolodeck.NWABContactGroup",
                               u"NWABContactGroup Class", u"Both"),
    ClassOf<CNMAPIContactGroup>(CLSID_NMAPIContactGroup, u"Rolodeck.NMAPIContactGroup",
                                u"NMAPIContactGroup Class", u"Both"),
};
} // namespace

// The span refers to the constant table, which has static storage, so callers may keep it and have
// nothing to free.
std::span<const platform::com::ClassEntry> RolodeckClasses()
{
    return kClasses;
}

// Passes the result of CreateFromClasses straight on, so an id outside the table is answered
// there.
HRESULT CreateRolodeckObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return platform::com::CreateFromClasses(kClasses, clsid, iid, ppv);
}

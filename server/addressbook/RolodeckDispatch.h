/*
 * Maps Automation names to functions that unpack DISPPARAMS and call the matching interface
 * method. An entry carries no number of its own, so its position is what fixes its DISPID: the
 * first entry is DISPID 1, and inserting or reordering entries renumbers the calls of existing
 * clients. Slots 0 to 6 belong to IUnknown and IDispatch, which is why an interface's own methods
 * start at slot 7. In kPropertyContactDispatch a get and put pair takes one entry but two slots,
 * so from Picture on the entries run behind the slots: InternalSetPropInterface is the 12th entry
 * but the 13th method.
 */
#pragma once

// The dispatch tables of the server's dual interfaces: each interface's own
// methods in slot order, so that DISPID n calls slot 6 + n. Two methods take
// types the generic binder has no form for (the enumeration and an unsigned
// 64-bit value) and are bound by hand.

#include "server/addressbook/RolodeckLib.h"

namespace rolodeck::detail
{
// Accepts the out pointer either as a second argument or, when only the type is passed, as the
// call's result. self is cast straight to INAddrBookManager, so it has to be that interface
// pointer of the object; another one would call through the wrong vtable.
[[nodiscard]] HRESULT InvokeGetAddrBookByType(void* self, DISPPARAMS* params, VARIANT* result,
                                              UINT* argError);
// Takes exactly two arguments, the count and then the address that InternalGetPropsValue handed
// out as a 64-bit number. self has to be an INPropertyContact pointer, and result is not touched.
[[nodiscard]] HRESULT InvokeFreePropsValue(void* self, DISPPARAMS* params, VARIANT* result,
                                           UINT* argError);
} // namespace rolodeck::detail

// Suits methods that Automation calls by their C++ name. Properties declared with a lower-case
// get_ or put_ are spelled out in the tables instead, because their Automation name drops the
// prefix: get_DisplayName is reached as "DisplayName".
#define ROLODECK_DISPATCH(Itf, Method) PLATFORM_COM_DISPATCH(Itf, Method)

// Follows the declaration order of INAddrBookManager. GetAddrBookByType is the fourth entry, so
// DISPID 4 reaches slot 10 even though its binder is written by hand.
inline constexpr platform::com::DispatchMethod kAddrBookManagerDispatch[] = {
    ROLODECK_DISPATCH(INAddrBookManager, GetAllMailClients),
    ROLODECK_DISPATCH(INAddrBookManager, GetDefaultMailClient),
    ROLODECK_DISPATCH(INAddrBookManager, GetAddrBook),
    {u"GetAddrBookByType", &rolodeck::detail::InvokeGetAddrBookByType},
};

// Follows the declaration order of INAddrBook, from GetSubFolders at DISPID 1 to
// Get_UserProperties at DISPID 17, slot 23. A method added to the interface needs its entry at the
// same place here.
inline constexpr platform::com::DispatchMethod kAddrBookDispatch[] = {
    ROLODECK_DISPATCH(INAddrBook, GetSubFolders),
    ROLODECK_DISPATCH(INAddrBook, GetSubAddrBook),
    ROLODECK_DISPATCH(INAddrBook, LocateToFirstContent),
    ROLODECK_DISPATCH(INAddrBook, GetNextContact),
    ROLODECK_DISPATCH(INAddrBook, GetNextContactGroup),
    ROLODECK_DISPATCH(INAddrBook, InternalInit),
    ROLODECK_DISPATCH(INAddrBook, InternalSetABContainer),
    ROLODECK_DISPATCH(INAddrBook, NewContact),
    ROLODECK_DISPATCH(INAddrBook, NewContactGroup),
    ROLODECK_DISPATCH(INAddrBook, DeleteContact),
    ROLODECK_DISPATCH(INAddrBook, DeleteContactGroup),
    ROLODECK_DISPATCH(INAddrBook, GetContact),
    ROLODECK_DISPATCH(INAddrBook, Update),
    ROLODECK_DISPATCH(INAddrBook, UpdateContactGroup),
    ROLODECK_DISPATCH(INAddrBook, GetContactGroup),
    ROLODECK_DISPATCH(INAddrBook, Refresh),
    ROLODECK_DISPATCH(INAddrBook, Get_UserProperties),
};

// Two naming styles meet here: get_NickName is offered as "NickName", while Get_Phones and its
// like keep their full name. No property of this interface has a put, so entries and slots stay in
// step down to Get_Relations.
inline constexpr platform::com::DispatchMethod kContactItemDispatch[] = {
    {u"DisplayName",
     &platform::com::detail::MethodTraits<INContactItem, &INContactItem::get_DisplayName>::Invoke},
    {u"EntryID",
     &platform::com::detail::MethodTraits<INContactItem, &INContactItem::get_EntryID>::Invoke},
    ROLODECK_DISPATCH(INContactItem, InternalSetMailUser),
    ROLODECK_DISPATCH(INContactItem, InternalInit),
    {u"LastModificationTime",
     &platform::com::detail::MethodTraits<INContactItem,
                                          &INContactItem::get_LastModificationTime>::Invoke},
    ROLODECK_DISPATCH(INContactItem, InternalSetIMessage),
    ROLODECK_DISPATCH(INContactItem, Get_StructuredName),
    ROLODECK_DISPATCH(INContactItem, Get_Websites),
    ROLODECK_DISPATCH(INContactItem, Get_StructuredPostals),
    ROLODECK_DISPATCH(INContactItem, Get_Phones),
    ROLODECK_DISPATCH(INContactItem, Get_Emails),
    {u"NickName",
     &platform::com::detail::MethodTraits<INContactItem, &INContactItem::get_NickName>::Invoke},
    ROLODECK_DISPATCH(INContactItem, Get_Events),
    ROLODECK_DISPATCH(INContactItem, Get_Organization),
    ROLODECK_DISPATCH(INContactItem, Get_Note),
    {u"Picture",
     &platform::com::detail::MethodTraits<INContactItem, &INContactItem::get_Picture>::Invoke},
    ROLODECK_DISPATCH(INContactItem, Get_Ims),
    ROLODECK_DISPATCH(INContactItem, Get_Relations),
};

// DISPIDs are meaningful per interface, not across them: DeleteContact is entry 8 here but entry
// 10 in kAddrBookDispatch, and InternalInit is 4 here but 6 there. LastModificationTime comes
// last, as DISPID 11 and slot 17.
inline constexpr platform::com::DispatchMethod kContactGroupDispatch[] = {
    {u"DisplayName",
     &platform::com::detail::MethodTraits<INContactGroup,
                                          &INContactGroup::get_DisplayName>::Invoke},
    {u"EntryID",
     &platform::com::detail::MethodTraits<INContactGroup, &INContactGroup::get_EntryID>::Invoke},
    ROLODECK_DISPATCH(INContactGroup, InternalSetDistList),
    ROLODECK_DISPATCH(INContactGroup, InternalInit),
    ROLODECK_DISPATCH(INContactGroup, GetContacts),
    ROLODECK_DISPATCH(INContactGroup, AddContact),
    ROLODECK_DISPATCH(INContactGroup, AddContacts),
    ROLODECK_DISPATCH(INContactGroup, DeleteContact),
    ROLODECK_DISPATCH(INContactGroup, DeleteContacts),
    ROLODECK_DISPATCH(INContactGroup, InternalSetMAPI),
    {u"LastModificationTime",
     &platform::com::detail::MethodTraits<INContactGroup,
                                          &INContactGroup::get_LastModificationTime>::Invoke},
};

// A property's get and put share one DISPID; Automation reaches the get (the
// layer dispatches no property puts).
inline constexpr platform::com::DispatchMethod kPropertyContactDispatch[] = {
    {u"Categories",
     &platform::com::detail::MethodTraits<INPropertyContact,
                                          &INPropertyContact::put_Categories>::Invoke},
    ROLODECK_DISPATCH(INPropertyContact, Set_StructuredName),
    ROLODECK_DISPATCH(INPropertyContact, Set_Websites),
    ROLODECK_DISPATCH(INPropertyContact, Set_StructuredPostals),
    ROLODECK_DISPATCH(INPropertyContact, Set_Phones),
    ROLODECK_DISPATCH(INPropertyContact, Set_Emails),
    {u"NickName", &platform::com::detail::MethodTraits<INPropertyContact,
                                                       &INPropertyContact::put_NickName>::Invoke},
    ROLODECK_DISPATCH(INPropertyContact, Set_Events),
    ROLODECK_DISPATCH(INPropertyContact, Set_Organization),
    {u"Note",
     &platform::com::detail::MethodTraits<INPropertyContact, &INPropertyContact::put_Note>::Invoke},
    {u"Picture", &platform::com::detail::MethodTraits<INPropertyContact,
                                                      &INPropertyContact::get_Picture>::Invoke},
    ROLODECK_DISPATCH(INPropertyContact, InternalSetPropInterface),
    ROLODECK_DISPATCH(INPropertyContact, InternalGetPropsValue),
    {u"InternalFreePropsValue", &rolodeck::detail::InvokeFreePropsValue},
    ROLODECK_DISPATCH(INPropertyContact, Set_Ims),
    ROLODECK_DISPATCH(INPropertyContact, Set_Relations),
    {u"NoteRTF", &platform::com::detail::MethodTraits<INPropertyContact,
                                                      &INPropertyContact::get_NoteRTF>::Invoke},
    {u"IsOnlyGroupChanged",
     &platform::com::detail::MethodTraits<INPropertyContact,
                                          &INPropertyContact::get_IsOnlyGroupChanged>::Invoke},
    ROLODECK_DISPATCH(INPropertyContact, Set_Groups),
    ROLODECK_DISPATCH(INPropertyContact, Get_Groups),
};

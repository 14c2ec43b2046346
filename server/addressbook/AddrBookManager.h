#pragma once

// CNAddrBookManager (NAddrBookManager): which mail clients' address books
// are installed, and the address book of one of them. The installed ones
// are those whose back end is present, in this order: "Outlook Express"
// (the system address book) while the vCard folder exists, then "Microsoft
// Outlook" (the MAPI kind) while the desktop's address-book service answers
// on the session bus. The first is the default: a user who keeps a vCard
// folder (the suite's own book) syncs it wherever a desktop's service runs
// beside it, one who keeps none syncs the desktop's book. Holds no state:
// every call looks afresh.

#include "platform/com/object.h"
#include "server/addressbook/RolodeckDispatch.h"

class CNAddrBookManager
    : public platform::com::ObjectRoot,
      public platform::com::DispatchImpl<INAddrBookManager, kAddrBookManagerDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INAddrBookManager,
                                    platform::com::Via<IDispatch, INAddrBookManager>>;

    [[nodiscard]] HRESULT GetAllMailClients(SAFEARRAY** arrMailClients) override;
    [[nodiscard]] HRESULT GetDefaultMailClient(BSTR* pbstrDefaultClient) override;
    [[nodiscard]] HRESULT GetAddrBook(BSTR bstrMailClient, INAddrBook** ppAddrBook) override;
    [[nodiscard]] HRESULT GetAddrBookByType(AddrBookType type, INAddrBook** ppAddrBook) override;
};

// The mail-client names of the two kinds.
inline constexpr char16_t kOutlookClient[] = u"Microsoft Outlook";
inline constexpr char16_t kSystemBookClient[] = u"Outlook Express";

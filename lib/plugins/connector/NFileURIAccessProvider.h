#pragma once

// The framework's provider of the "nfile" scheme: for an accessor request
// it serves the file item of the URI, keeping the last item for the next
// request of the same file: the same URI, or one that differs only in case
// where the file's file system folds names (a phone's storage, a CD, a FAT
// or NTFS volume), never on the PC's own Linux file systems.
// Guarantees: every method takes the object's lock; a URI the item refuses
// answers no accessor.

#include "lib/plugins/connector/TaplineLib.h"
#include "platform/com/object.h"

#include <mutex>
#include <string>

class CNFileURIAccessProvider
    : public platform::com::ObjectRoot,
      public platform::com::DispatchImpl<INFileURIAccessProvider, kNFileURIAccessProviderDispatch>,
      public IQYDSUriAccessProvider,
      public IQYDSDirectoryAccessorRequestHandler
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INFileURIAccessProvider,
                                    platform::com::Via<IDispatch, INFileURIAccessProvider>,
                                    IQYDSUriAccessProvider, IQYDSDirectoryAccessorRequestHandler>;

    void FinalRelease();

    HRESULT OpenUriAs(BSTR uri, BSTR openFormat, VARIANT* uriAccess) override;
    HRESULT HandleAccessorRequest(IQYDSAccessorRequest* request, LONG reserved, BSTR uri,
                                  BSTR accessorName, VARIANT* accessor) override;
    HRESULT HandleDirectoryRequest(IUnknown*, LONG, BSTR) override { return E_NOTIMPL; }

private:
    HRESULT Serve(BSTR uri, BSTR accessorName, VARIANT* accessor);

    std::mutex m_lock;
    std::u16string m_strUri;
    INFileItem* m_pItem = nullptr;
    HRESULT m_hrParsed = S_OK; // of the held item's URI
};

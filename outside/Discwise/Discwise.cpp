// The CD-identification lookup and the server's exports.

#include "outside/Discwise/Discwise.h"

#include "outside/HalMetaData/HalComponents.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/com/server_exports.h"

namespace
{
constexpr GUID APPID_Discwise = MakeGuid(0x3a9e7d00, 0x5b61, 0x4c7f, 0x8e12, 0x6d5c4b3a2f10);
constexpr GUID LIBID_Discwise = MakeGuid(0x3a9e7d01, 0x5b61, 0x4c7f, 0x8e12, 0x6d5c4b3a2f10);

// The disc's identification text is its table of contents, read through
// the CD-access component; the online database is not reachable, so a
// lookup never has a result.
class CDiscwiseCdId : public platform::com::ObjectRoot, public IDiscwiseCdId
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IDiscwiseCdId>;

    // Nothing is kept from the arguments, and neither GetDiscId nor Lookup depends on an earlier
    // Init.
    HRESULT Init(SHORT, IUnknown*, IUnknown*) override { return S_OK; }

    // Goes from the factory to an access object for the drive, and from that to the text. `toc` is
    // cleared first, so a failure on the way to the access object leaves the caller with null.
    HRESULT GetDiscId(BSTR drive, BSTR* toc) override
    {
        if (toc == nullptr)
        {
            return E_POINTER;
        }
        *toc = nullptr;
        ICdRipDiscAccessFactory* factory = nullptr;
        HRESULT hr = platform::com::CoCreateInstance(CLSID_QYCdRipDiscAccessFactory, nullptr,
                                                     CLSCTX_ALL, ICdRipDiscAccessFactory::iid,
                                                     reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
        {
            return hr;
        }
        ICdRipDiscAccess* access = nullptr;
        hr = factory->CreateDiscAccessFromDrive(drive, 2, 0, &access);
        // The factory serves for one call and is released whether or not that call succeeded.
        factory->Release();
        if (SUCCEEDED(hr))
        {
            // `hr` takes over this result, so a failure to read the contents reaches the caller
            // after the access object is released.
            hr = access->GetTocText(toc);
            access->Release();
        }
        return hr;
    }

    // S_FALSE passes the SUCCEEDED test, so a caller has to compare with S_OK or check the pointer
    // before using a result. A null `result` is accepted here, while GetDiscId refuses a null
    // `toc`.
    HRESULT Lookup(BSTR, IDiscwiseResult** result) override
    {
        if (result != nullptr)
        {
            *result = nullptr;
        }
        return S_FALSE;
    }
};

constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CDiscwiseCdId>(CLSID_DiscwiseCdId, u"Discwise.CdId",
                                          u"CD identification lookup", u"Both"),
};

constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {IDiscwiseCdId::iid, u"IDiscwiseCdId"},
    {IDiscwiseResult::iid, u"IDiscwiseResult"},
};

platform::com::ServerRegistration Registration()
{
    // The version 1, 0 is repeated in the library's text, so the two have to change together.
    return {u"Discwise", APPID_Discwise, LIBID_Discwise, 1, 0, u"Discwise 1.0 Type Library",
            kInterfaces, kClasses};
}
} // namespace

CORVANA_COM_SERVER_EXPORTS(Registration())

// The exports of the Rolodeck COM server.

#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/logging/export_guard.h"
#include "platform/module/library.h"
#include "server/addressbook/RolodeckClasses.h"
#include "server/addressbook/RolodeckCommon.h"
#include "server/addressbook/RolodeckDispatch.h"

namespace
{
// Lists the dual interfaces. INContactPhoneIds and INPropertyPhoneIds derive from IUnknown
// directly and have no entry.
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {INAddrBookManager::iid, u"INAddrBookManager"}, {INAddrBook::iid, u"INAddrBook"},
    {INContactItem::iid, u"INContactItem"},         {INContactGroup::iid, u"INContactGroup"},
    {INPropertyContact::iid, u"INPropertyContact"},
};

// Registering and unregistering both start from this one description, so what is removed matches
// what was written.
platform::com::ServerRegistration Registration()
{
    return {u"Rolodeck", APPID_Rolodeck,   LIBID_RolodeckLib, 1, 0, u"Rolodeck 1.0 Type Library",
            kInterfaces, RolodeckClasses()};
}
} // namespace

namespace rolodeck::detail
{
namespace
{
bool IsMissing(const VARIANT& v)
{
    // Automation marks an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND; an
    // empty variant counts as omitted as well.
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}
} // namespace

HRESULT InvokeGetAddrBookByType(void* self, DISPPARAMS* params, VARIANT* result, UINT* argError)
{
    // One argument is enough when the caller wants the book as the return value; without a result
    // to put it in, both arguments are required.
    const bool retval = params->cArgs == 1 && result;
    if (params->cArgs != 2 && !retval)
    {
        return DISP_E_BADPARAMCOUNT;
    }
    VARIANT type;
    platform::com::VariantInit(&type);
    // rgvarg holds the arguments in reverse, so the type, the first argument, sits at cArgs - 1:
    // index 1 of two, index 0 of one.
    HRESULT hr =
        platform::com::VariantChangeType(&type, &params->rgvarg[params->cArgs - 1], 0, VT_I4);
    if (FAILED(hr))
    {
        if (argError)
            *argError = params->cArgs - 1;
        return hr;
    }
    // book is filled in the return-value form alone. In the two-argument form out is the caller's
    // own pointer or null, and book stays null.
    INAddrBook* book = nullptr;
    INAddrBook** out = &book;
    if (!retval)
    {
        VARIANT& arg = params->rgvarg[0];
        out = IsMissing(arg)        ? nullptr
              : (arg.vt & VT_BYREF) ? reinterpret_cast<INAddrBook**>(arg.ppunkVal)
                                    : nullptr;
    }
    hr = static_cast<INAddrBookManager*>(self)->GetAddrBookByType(
        static_cast<AddrBookType>(type.lVal), out);
    // On success the reference in book passes to the result, so it is not released here. A book
    // set by a call that failed is released below instead.
    if (retval && SUCCEEDED(hr))
    {
        platform::com::VariantInit(result);
        result->vt = VT_DISPATCH;
        result->punkVal = book;
    }
    else if (book)
    {
        book->Release();
    }
    return hr;
}

HRESULT InvokeFreePropsValue(void* self, DISPPARAMS* params, VARIANT*, UINT* argError)
{
    if (params->cArgs != 2)
    {
        return DISP_E_BADPARAMCOUNT;
    }
    VARIANT count;
    VARIANT address;
    platform::com::VariantInit(&count);
    platform::com::VariantInit(&address);
    // Reversed order again: the count is rgvarg[1] and the address rgvarg[0].
    HRESULT hr = platform::com::VariantChangeType(&count, &params->rgvarg[1], 0, VT_UI4);
    if (SUCCEEDED(hr))
    {
        hr = platform::com::VariantChangeType(&address, &params->rgvarg[0], 0, VT_I8);
    }
    if (FAILED(hr))
    {
        if (argError)
            *argError = 0;
        return hr;
    }
    // InternalGetPropsValue gives the address as a signed LONGLONG, so it is read as VT_I8 and
    // cast back with its bits unchanged.
    return static_cast<INPropertyContact*>(self)->InternalFreePropsValue(
        count.ulVal, static_cast<ULONGLONG>(address.llVal));
}
} // namespace rolodeck::detail

// The four exports of an in-process server; no exception leaves them. The
// records are registered before any object can hand one out.
CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return platform::logging::GuardExport("DllGetClassObject", E_UNEXPECTED,
                                          [&]
                                          {
                                              // Runs inside the guard, so an exception from the
                                              // registration does not leave the export either.
                                              RegisterRolodeckRecords();
                                              return platform::com::GetClassObject(
                                                  RolodeckClasses(), clsid, iid, ppv);
                                          });
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    return platform::com::CanUnloadNow();
}

CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return platform::logging::GuardExport(
        "DllRegisterServer", SELFREG_E_CLASS,
        []
        {
            // The address of a function in this library identifies the module, so the path
            // registered is the server's and not that of the process that loaded it.
            return platform::com::RegisterServer(
                Registration(),
                platform::module::GetModuleFileNameOf(reinterpret_cast<void*>(&DllRegisterServer)));
        });
}

CORVANA_EXPORT HRESULT DllUnregisterServer()
{
    return platform::logging::GuardExport(
        "DllUnregisterServer", SELFREG_E_CLASS,
        [] { return platform::com::UnregisterServer(Registration()); });
}

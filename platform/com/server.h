#pragma once

// What an in-process server's exports are made of: its table of creatable
// classes, from which DllGetClassObject hands out class objects, and the
// count from which DllCanUnloadNow answers.
//
//   constexpr platform::com::ClassEntry kClasses[] = {
//       platform::com::ClassOf<CThing>(CLSID_Thing, u"Server.Thing", u"Thing Class", u"Free"),
//   };
// The exports themselves come from platform/com/server_exports.h.

#include "platform/base/export.h"
#include "platform/com/class_factory.h"

#include <span>

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
struct ClassEntry
{
    CLSID clsid;
    // The version-independent ProgID; the versioned one adds ".1".
    const char16_t* progId;
    // The registry description of the class.
    const char16_t* description;
    // "Apartment", "Free" or "Both", as registered.
    const char16_t* threadingModel;
    HRESULT (*getClassObject)(REFIID iid, void** ppv);
};

template <class T>
constexpr ClassEntry ClassOf(const CLSID& clsid, const char16_t* progId,
                             const char16_t* description, const char16_t* threadingModel)
{
    return ClassEntry{clsid, progId, description, threadingModel, &ClassFactory<T>::GetClassObject};
}

// The class object of `clsid` asked for `iid`; CLASS_E_CLASSNOTAVAILABLE
// for a class the table does not have.
inline HRESULT GetClassObject(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid,
                              void** ppv)
{
    if (!ppv)
    {
        return E_POINTER;
    }
    *ppv = nullptr;
    for (const ClassEntry& entry : classes)
    {
        if (entry.clsid == clsid)
        {
            return entry.getClassObject(iid, ppv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// A new object of one of the table's classes, through its class object.
inline HRESULT CreateFromClasses(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid,
                                 void** ppv)
{
    if (!ppv)
    {
        return E_POINTER;
    }
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        GetClassObject(classes, clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr))
    {
        hr = factory->CreateInstance(nullptr, iid, ppv);
        factory->Release();
    }
    return hr;
}

// S_OK when the calling server holds no object and no lock, else S_FALSE.
inline HRESULT CanUnloadNow()
{
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
} // namespace platform::com
CORVANA_PLATFORM_API_END

#pragma once

// The four exports every in-process server has, written out from its
// registration in one line:
//
//   CORVANA_COM_SERVER_EXPORTS(Registration())
//
// DllGetClassObject hands out the class objects of the registration's
// classes, DllCanUnloadNow answers from the module's count, DllRegisterServer
// registers the file the exports live in and DllUnregisterServer removes what
// that wrote; no exception leaves them. The registration is evaluated on each call, so a function
// that builds it is as good as a constant. A server that must set something up before its first
// object names it with CORVANA_COM_SERVER_EXPORTS_PREPARED; the step runs on every
// DllGetClassObject and so must be cheap to repeat.

#include "platform/base/export.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/logging/export_guard.h"
#include "platform/module/library.h"

#define CORVANA_COM_SERVER_EXPORTS_PREPARED(registration, prepare)                                 \
    CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)               \
    {                                                                                              \
        return platform::logging::GuardExport("DllGetClassObject", E_UNEXPECTED,                   \
                                              [&]                                                  \
                                              {                                                    \
                                                  prepare();                                       \
                                                  return platform::com::GetClassObject(            \
                                                      (registration).classes, clsid, iid, ppv);    \
                                              });                                                  \
    }                                                                                              \
    CORVANA_EXPORT HRESULT DllCanUnloadNow()                                                       \
    {                                                                                              \
        return platform::com::CanUnloadNow();                                                      \
    }                                                                                              \
    CORVANA_EXPORT HRESULT DllRegisterServer()                                                     \
    {                                                                                              \
        return platform::logging::GuardExport(                                                     \
            "DllRegisterServer", SELFREG_E_CLASS,                                                  \
            []                                                                                     \
            {                                                                                      \
                return platform::com::RegisterServer(                                              \
                    (registration), platform::module::GetModuleFileNameOf(                         \
                                        reinterpret_cast<void*>(&DllRegisterServer)));             \
            });                                                                                    \
    }                                                                                              \
    CORVANA_EXPORT HRESULT DllUnregisterServer()                                                   \
    {                                                                                              \
        return platform::logging::GuardExport(                                                     \
            "DllUnregisterServer", SELFREG_E_CLASS,                                                \
            [] { return platform::com::UnregisterServer((registration)); });                       \
    }

#define CORVANA_COM_SERVER_EXPORTS(registration)                                                   \
    CORVANA_COM_SERVER_EXPORTS_PREPARED(registration, [] {})

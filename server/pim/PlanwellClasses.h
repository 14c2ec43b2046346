#pragma once

// The store's eleven creatable classes: their identities and registry
// entries, and creation by CLSID inside the server (through the same class
// objects DllGetClassObject hands out).

#include "platform/com/server.h"

#include <span>

std::span<const platform::com::ClassEntry> PlanwellClasses();

// A new object of one of the classes, asked for `iid`.
[[nodiscard]] HRESULT CreatePlanwellObject(REFCLSID clsid, REFIID iid, void** ppv);

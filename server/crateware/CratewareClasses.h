#pragma once

// The album database's four creatable classes: their identities and
// registry entries, and creation by CLSID inside the server (through the
// same class objects DllGetClassObject hands out).

#include "platform/com/server.h"

#include <span>

std::span<const platform::com::ClassEntry> CratewareClasses();

// A new object of one of the classes, asked for `iid`.
[[nodiscard]] HRESULT CreateCratewareObject(REFCLSID clsid, REFIID iid, void** ppv);

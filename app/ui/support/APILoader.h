#pragma once

// The owner of one library loaded from the program folder; the device
// manager loads the USB device facade through it and binds its functions
// by name. The library is looked for in the program folder only: when the
// folder cannot be had, or the library's path there would not fit the
// path limit, nothing is loaded (the handle stays null) rather than a
// library of that name from anywhere else. Two lines go to the
// device-management logger. No lock: its owner makes and ends it.

#include "platform/module/library.h"

class CAPILoader
{
public:
    explicit CAPILoader(const WCHAR* libraryName);
    ~CAPILoader();
    CAPILoader(const CAPILoader&) = delete;
    CAPILoader& operator=(const CAPILoader&) = delete;

    HMODULE m_hModule = nullptr;
};

/*
 * Declares an interface with one method after the three of IUnknown, and the class, application
 * and library GUIDs under which test_server.cpp registers its implementation.
 */
#pragma once

// The interface and identities of the tests' own server (test_server.cpp).

#include "platform/com/unknown.h"

struct IThing : IUnknown
{
    static constexpr IID iid = MakeGuid(0xD0000001, 0x1111, 0x2222, 0x3333, 0x444444444444);
    virtual LONG Answer() = 0;
};

inline constexpr CLSID CLSID_Thing = MakeGuid(0xD0000002, 0x1111, 0x2222, 0x3333, 0x444444444444);
inline constexpr GUID APPID_ComTest = MakeGuid(0xD0000003, 0x1111, 0x2222, 0x3333, 0x444444444444);
inline constexpr GUID LIBID_ComTest = MakeGuid(0xD0000004, 0x1111, 0x2222, 0x3333, 0x444444444444);

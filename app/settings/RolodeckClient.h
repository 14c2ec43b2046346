#pragma once

// The address-book server's COM contract as the main program compiles
// against it: the server's own interface header and records (generated
// here from the server's table, as a client imports a type library). Out
// BOOL states are 16-bit automation booleans in the low half of the
// caller's BOOL (callers set 0 first and test the low 16 bits); entry ids
// are the upper-case hexadecimal text of the store's binary ids.

#include "server/addressbook/RolodeckLib.h"

// The low 16 bits of an out BOOL the server wrote.
inline bool StateIsTrue(BOOL state)
{
    return (state & 0xFFFF) != 0;
}

#pragma once

// The calls of the Cardsift file plug-ins that the category library's
// streams bind by name, and the blocks they exchange.

#include "platform/base/wintypes.h"

#include <cstddef>

// What the plug-in opens: fixed little-endian layout, zero-filled.
struct CardsiftOpenBlock
{
    DWORD dwSize; // 2104
    DWORD dwKind; // 0 a PC file, 1 or 2 a file on a phone
    WCHAR wszPath[MAX_PATH];
    WCHAR wszDevicePath[MAX_PATH];
    WCHAR wszStoragePath[MAX_PATH];
    INT32 anDeviceValues[4]; // the facade's module and device handles, low words first
    BYTE abZero[520];
};
static_assert(sizeof(CardsiftOpenBlock) == 2104);
static_assert(offsetof(CardsiftOpenBlock, anDeviceValues) == 1568);

// The plug-in's status record of a file.
struct CardsiftStat
{
    DWORD dwType;
    WCHAR wszName[MAX_PATH];
    DWORD dwMode;
    DWORD dwLocksSupported;
    DWORD dwPadding;
    UINT64 ullSize;
    UINT64 ullCreated;
    UINT64 ullModified;
    UINT64 ullAccessed;
};
static_assert(sizeof(CardsiftStat) == 568);
static_assert(offsetof(CardsiftStat, ullSize) == 536);

using PFN_NCardsift_Create = INT_PTR (*)(const CardsiftOpenBlock* block);
// (instance, access mode, option word, 2)
using PFN_NCardsift_Open = INT32 (*)(INT_PTR instance, INT32 access, INT32 option, INT32 reserved);
using PFN_NCardsift_GetSeekProperty = INT32 (*)(INT_PTR instance, BYTE* randomAccess,
                                                INT32* window);
using PFN_NCardsift_GetReadSpeed = INT32 (*)(INT_PTR instance, INT32* speed);
using PFN_NCardsift_Read = INT32 (*)(INT_PTR instance, void* buffer, UINT32 count, UINT32* read);
using PFN_NCardsift_Write = INT32 (*)(INT_PTR instance, const void* buffer, UINT32 count,
                                      UINT32* written);
using PFN_NCardsift_GetStat = INT32 (*)(INT_PTR instance, CardsiftStat* stat, INT32 flags);
using PFN_NCardsift_Destroy = INT32 (*)(INT_PTR instance);

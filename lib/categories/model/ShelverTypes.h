#pragma once

// The records and numbers that the category library's sessions, trees and
// views share: item ids, the caller's source description, the item record
// of the file-system views and their result codes.

#include "platform/base/wintypes.h"

#include <array>
#include <cstddef>
#include <string>

// A node's id: its address, the same for the node's whole life. 0 is none.
using ItemID = UINT64;

enum CategorySourceKind : DWORD
{
    enumCategorySourceKind_PC = 0,
    enumCategorySourceKind_PortableDevice = 1, // device path "MTP:..."
    enumCategorySourceKind_MassStorage = 2,    // device path "MSC:..."
};

// The caller's description of a session's source: fixed little-endian
// layout, NUL-terminated UTF-16 texts, zero-filled by the caller.
struct SourceInfo
{
    DWORD dwSourceKind; // set by the library from the device path
    DWORD dwUnused;
    UINT64 ullDeviceModule; // the device facade's module handle
    UINT64 ullDevice;       // the facade's device handle
    WCHAR wszDevicePath[MAX_PATH];
    WCHAR wszStoragePath[MAX_PATH];
    BYTE abReserved[128];
};
static_assert(sizeof(SourceInfo) == 1192);
static_assert(offsetof(SourceInfo, ullDeviceModule) == 8);
static_assert(offsetof(SourceInfo, wszDevicePath) == 24);
static_assert(offsetof(SourceInfo, wszStoragePath) == 544);
// Sessions and views keep the part before the reserved tail.
constexpr std::size_t kSourceInfoKeptBytes = offsetof(SourceInfo, abReserved);

constexpr int kCustomAttributeCount = 16;

// One file or folder as a view reports it. Paths are the view's
// identification of the item (on the PC its path); times are FILETIME
// values in UTC; -1 and empty texts mark properties that are not set.
struct FileItemInfo
{
    FileItemInfo() { anIntegers.fill(-1); }

    bool bFolder = false;
    std::u16string strPath;
    std::u16string strName;
    // The listed folder (listings) or the parent folder (lookups).
    std::u16string strThirdPath;
    UINT64 ullCreated = 0;
    UINT64 ullAccessed = 0;
    UINT64 ullModified = 0;
    UINT64 ullSize = 0;
    bool bHidden = false;
    std::array<INT32, kCustomAttributeCount> anIntegers;
    std::array<std::u16string, kCustomAttributeCount> astrTexts;
};

// Results of the views' operations that answer a code.
constexpr int kViewOk = 0;
constexpr int kViewFailed = 1;
constexpr int kViewPathTooLong = 5; // a new path would reach 260 characters
constexpr int kViewNameExists = 6;  // an item of the new name exists

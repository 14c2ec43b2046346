#pragma once

// The records of the metadata service's exports (laid out in
// outside/Cardsift/CardsiftRecords.h, which the device-file plug-in fills
// too) and the thread-adapter records.

#include "outside/Cardsift/CardsiftRecords.h"

// Which tags an edit leaves as the file has them (non-zero keeps).
struct EditOptions
{
    INT keepTitle;
    INT keepArtist;
    INT keepGenre;
    INT keepAlbum;
    INT reserved;
    INT keepAlbumArt;
};

enum MetadataTaskKind : INT
{
    enumMetadataTaskKind_AlbumArt = 0,
    enumMetadataTaskKind_CDMetadata = 1,
};

struct MetadataTaskItem
{
    INT reserved;
    INT kind;
    WCHAR path[260];
    WCHAR driveNames[260];
};

struct MetadataTaskResult
{
    INT status;
    INT detail;
    WCHAR xmlPath[260];
};

constexpr INT METADATA_TASK_SUCCEEDED = 0x315F;
constexpr INT METADATA_TASK_NO_ITEM = 0x3160;
constexpr INT METADATA_TASK_FAILED = 0x3161;

// The thread manager's progress callback: user data, status, a 64-bit value
// (always 0 here) and the address of the result record.
using ThreadAdapterCallback = void (*)(DWORD userData, DWORD status, INT64 value, INT64 record);

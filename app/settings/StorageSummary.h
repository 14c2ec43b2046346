#pragma once

// How the phone's storage is used, as the device panel shows it: the
// device name, the sizes of music, photos, videos, podcasts and the rest,
// the free space and the capacity, with the numbers of songs, photos and
// videos, computed from the phone-side media managers. One record for the
// process; the page controller refreshes or resets it and reads it.

#include "platform/base/wintypes.h"

#include <string>

class CResModule;

struct StorageSummary
{
    std::u16string strText0;
    std::u16string strDevice;
    std::u16string strMusicSize;
    std::u16string strPhotoSize;
    std::u16string strVideoSize;
    std::u16string strPodcastSize;
    std::u16string strOtherSize;
    std::u16string strFreeSize;
    std::u16string strCapacity;
    std::u16string strSongCount;
    std::u16string strPhotoCount;
    std::u16string strVideoCount;
    float fMusicMB = 0;
    float fPhotoMB = 0;
    float fVideoMB = 0;
    float fPodcastMB = 0;
    float fOtherMB = 0;
    float fFreeMB = 0;
    float fCapacityMB = 0;
};

// The record (made on first use).
StorageSummary& GetStorageSummary();
// The texts of the volume names come from the program's string modules;
// without them the volume part of the device text is empty.
void RefreshStorageSummary(CResModule* resources);
void ResetStorageSummary(CResModule* resources);
void SetStorageSummaryName(CResModule* resources);

// "%.1f" of the size in GB, MB, KB or B, the largest unit it is strictly
// above 1 of; "0.0 B" for nothing.
std::u16string FormatStorageSize(INT64 bytes);
// 2 a file of the video filter, 3 one of the music filter, 0 another.
INT32 GetMediaKindOfFile(const std::u16string& path);

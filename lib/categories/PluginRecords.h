#pragma once

// The texts the categories hand to playlist plug-ins and read back: the
// media filter, the device-playlist flag word, joined names, and one media
// item read into a view record.

#include "lib/categories/model/ShelverTypes.h"

#include <array>
#include <string>
#include <string_view>

class CPluginLibrary;

// The extensions up to the first empty one, each followed by ";"; the list
// ends before an entry that would take it past the limit.
template <std::size_t N>
std::u16string ExtensionFilter(const std::array<std::u16string, N>& extensions, std::size_t limit)
{
    std::u16string filter;
    for (const std::u16string& extension : extensions)
    {
        if (extension.empty() || filter.size() + extension.size() + 1 > limit)
        {
            break;
        }
        filter += extension;
        filter += u';';
    }
    return filter;
}

// 2 for a plug-in name ending in "iTunes", 4 "wmp", 8 "podcast", else 0.
DWORD DevicePlaylistFlags(std::u16string_view pluginName);

// first + "+" + second (second alone when first is empty), cut to 259.
std::u16string JoinPluginName(std::u16string_view first, std::u16string_view second);

// A plug-in time or size: two 20-digit decimal numbers, the upper 32 bits
// first; 0 when the text is not of that form.
UINT64 ParseSplitNumber(std::u16string_view text);
// A plug-in item id: hexadecimal; false when the text is not a number.
bool ParseHexID(std::u16string_view text, UINT64* id);

struct PluginMediaRecord
{
    FileItemInfo record;
    bool bMarked = false; // property 6 is a non-zero number
    UINT64 ullItemID = 0; // property 7, else the item's index
};

// Reads item index of a collection: false when its path cannot be read.
// buffer is the caller's work text, of at least 260 characters.
bool ReadPluginMedia(CPluginLibrary& plugin, UINT64 collection, int index, bool readMark,
                     std::u16string& buffer, PluginMediaRecord& out);

#pragma once

// What the main window's media pages show, taken from the data providers
// on the load-data thread and handed to the UI thread whole: per page the
// PC's albums (ticked or not) and the phone's, and the device panel's
// storage share. A page whose provider could not be had is kept empty and
// marked so, never read.

#include "platform/base/wintypes.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CBaseDataProvider;

enum enumMediaPage : INT32
{
    enumMediaPage_Music = 0,
    enumMediaPage_Photo = 1,
    enumMediaPage_Video = 2,
    enumMediaPage_Podcast = 3,
    enumMediaPage_Contacts = 4,
};
constexpr INT32 kMediaPageCount = 3;

struct PageRow
{
    std::u16string name;
    std::uint64_t pcId = 0;
    bool selected = false;
    bool onPhone = false;
};

struct PageData
{
    bool loaded = false;
    std::vector<PageRow> pcRows;
    std::vector<std::u16string> phoneRows;
};

// The rows of one provider's album entries.
PageData CollectPage(const CBaseDataProvider& provider);

// The used share of a storage in percent, 0 for a zero or negative total.
int StorageSharePercent(std::int64_t used, std::int64_t total);
// "1.5 GB free of 4.0 GB".
std::u16string StorageText(std::int64_t freeBytes, std::int64_t totalBytes);

class CPageStore
{
public:
    // Takes the pages of the providers the registry hands out; a page
    // whose provider is missing stays unloaded.
    void Fill();
    void Set(INT32 page, PageData data);
    PageData Get(INT32 page);
    void Clear();

private:
    std::mutex m_lock;
    std::array<PageData, kMediaPageCount> m_pages;
};

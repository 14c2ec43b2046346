#pragma once

// The device panel of the main window: the phone's picture and name, a line
// of device information, a six-segment storage bar (music, photos, videos,
// podcasts, other, free) and its legend with the storage summary's value
// texts. A fitness phone's legend has no photos and names its maps where
// the videos are, in the order music, podcasts, maps, other, free. It is
// hidden until a phone's summary is shown and hidden again when the phone
// goes. UI thread only.

#include "platform/ui/gdi_types.h"

#include <array>
#include <optional>
#include <string>

class CBaseControl;
class CPopupWnd;
class CResModule;
struct StorageSummary;

constexpr int kStorageSegments = 6;
// The song, photo and video counts, kept below the first three values.
constexpr int kStorageCounts = 3;

// Each segment's share of the capacity in percent; every share is 0 when
// the capacity is zero, negative or not a number, and a share never leaves
// 0 to 100.
std::array<float, kStorageSegments> StorageSegmentShares(const StorageSummary& summary);

// Where the name and the capacity go on their line, by the widths their
// texts take: the capacity whole, ending where the bar ends; the name
// before it, cut (nameCut) when it is longer than the room left.
struct NameLine
{
    INT nameWidth = 0;
    INT infoX = 0;
    INT infoWidth = 0;
    bool nameCut = false;
};
NameLine LayOutNameLine(INT nameWidth, INT infoWidth);

class CDevicePanel
{
public:
    // Creates the hidden controls of the window in the panel (the window
    // itself without one).
    void Create(CPopupWnd* owner, CResModule* resources, HWND panel);
    // Builds the storage summary (from the phone, or with its empty values)
    // and shows it with the picture of the phone model.
    void Refresh(bool empty, UINT pictureId);
    void Show(bool show);

    bool IsShown() const { return m_bShown; }
    // The phone's name whole (the panel may show it cut short) and what
    // the name box shows.
    std::u16string NameText() const;
    std::u16string ShownNameText() const;
    std::u16string InfoText() const;
    std::u16string ValueText(int segment) const;
    std::u16string CountText(int count) const;
    // The legend's label, picture and value of a segment, for the tests.
    CBaseControl* Label(int segment) const
    {
        return m_labels.at(static_cast<std::size_t>(segment));
    }
    CBaseControl* Picture(int segment) const
    {
        return m_pictures.at(static_cast<std::size_t>(segment));
    }
    CBaseControl* Value(int segment) const
    {
        return m_values.at(static_cast<std::size_t>(segment));
    }
    float Share(int segment) const { return m_shares.at(static_cast<std::size_t>(segment)); }
    const NameLine& Line() const { return m_line; }
    CBaseControl* Name() const { return m_pName; }
    CBaseControl* Info() const { return m_pInfo; }
    // Shows that summary (Refresh shows the process's).
    void ShowFrom(const StorageSummary& summary, UINT pictureId);

private:
    // The legend laid out for the current phone's kind; nothing without one.
    void UpdateLayout();

    CResModule* m_pResModule = nullptr;
    CBaseControl* m_pPicture = nullptr;
    CBaseControl* m_pName = nullptr;
    CBaseControl* m_pInfo = nullptr;
    CBaseControl* m_pBar = nullptr;
    std::array<CBaseControl*, kStorageSegments> m_pictures{};
    std::array<CBaseControl*, kStorageSegments> m_labels{};
    std::array<CBaseControl*, kStorageSegments> m_values{};
    // The values' own fonts, read when first shown: a value that no longer
    // needs the condensed face takes its own back.
    std::array<std::optional<LOGFONTW>, kStorageSegments> m_valueFonts{};
    std::array<CBaseControl*, kStorageCounts> m_counts{};
    std::array<float, kStorageSegments> m_shares{};
    NameLine m_line;
    std::u16string m_strName;
    bool m_bShown = false;
};

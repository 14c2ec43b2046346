#pragma once

// The device panel of the main window: the phone's picture and name, a line
// of device information, a six-segment storage bar (music, photos, videos,
// podcasts, other, free) and its legend with the storage summary's value
// texts. It is hidden until a phone's summary is shown and hidden again
// when the phone goes. UI thread only.

#include "platform/ui/gdi_types.h"

#include <array>
#include <string>

class CBaseControl;
class CPopupWnd;
class CResModule;
struct StorageSummary;

constexpr int kStorageSegments = 6;

// Each segment's share of the capacity in percent; every share is 0 when
// the capacity is zero, negative or not a number, and a share never leaves
// 0 to 100.
std::array<float, kStorageSegments> StorageSegmentShares(const StorageSummary& summary);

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
    std::u16string NameText() const;
    std::u16string InfoText() const;
    std::u16string ValueText(int segment) const;
    float Share(int segment) const { return m_shares.at(static_cast<std::size_t>(segment)); }

private:
    void ShowFrom(const StorageSummary& summary, UINT pictureId);

    CResModule* m_pResModule = nullptr;
    CBaseControl* m_pPicture = nullptr;
    CBaseControl* m_pName = nullptr;
    CBaseControl* m_pInfo = nullptr;
    CBaseControl* m_pBar = nullptr;
    std::array<CBaseControl*, kStorageSegments> m_labels{};
    std::array<CBaseControl*, kStorageSegments> m_values{};
    std::array<float, kStorageSegments> m_shares{};
    bool m_bShown = false;
};

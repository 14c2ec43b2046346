#pragma once

// A windowless image, chosen from a table of icons and bitmaps by index;
// and the windowless check box built on it. Indexes are never reused.
// Handles in the table belong to the control unless images are shared.

#include "app/ui/windowless/VirtualCtrl.h"

#include <map>
#include <vector>

struct ImageEntry
{
    BOOL bIsIcon;
    HICON hIcon;
    HBITMAP hBitmap;
};

// Image operations of the cell-control record.
enum : DWORD
{
    kImageAddSelect = 0,
    kImageAdd = 1,
    kImageRemove = 2,
    kImageRemoveAll = 3,
    kImageNothing = 4,
    kImageSelect = 5,
    kImageReadCurrent = 6,
};

class CVImageCtrl : public CVirtualCtrl
{
public:
    CVImageCtrl(const RECT& rect, DWORD dwLayout, BOOL bSharedImages);
    ~CVImageCtrl() override;

    BOOL GetKind(int* pKind) override;
    void DrawContent(HDC dc) override;

    int AddBitmap(HBITMAP hBitmap);
    int AddIcon(HICON hIcon);
    BOOL RemoveImage(int nIndex);
    BOOL RemoveAllImages();
    BOOL SelectImage(int nIndex);
    int GetCurrentImage() const { return m_nCurrent; }
    BOOL RestoresBackground() const { return m_bRestoreBackground; }

private:
    int Add(const ImageEntry& entry);
    void Destroy(const ImageEntry& entry) const;
    void UpdateRestoreBackground();

    std::map<int, ImageEntry> m_mapImages;
    int m_nCurrent = -1;
    int m_nNext = 0;
};

// Button styles the check box acts on.
constexpr DWORD kVAutoCheckBox = 3;
constexpr DWORD kVAuto3State = 6;
constexpr DWORD kVAutoRadio = 9;
constexpr DWORD kVStateHot = 0x200;

class CVButtonCtrl : public CVImageCtrl
{
public:
    CVButtonCtrl(const RECT& rect, DWORD dwLayout, DWORD dwStyle, const HBITMAP* pStateImages,
                 DWORD dwValue, DWORD dwMask, BOOL bSharedImages);

    BOOL GetKind(int* pKind) override;
    DWORD OnMouseMessage(UINT message, WPARAM wParam, const POINT* pPoint) override;
    void DrawContent(HDC dc) override;
    DWORD OnHoverChanged(BOOL bHover) override;

    void SetStateImages(const HBITMAP* pImages);
    BOOL ToggleCheck();
    BOOL RaiseClickEvent();
    // The owner's change: (value AND mask) OR (state AND NOT mask).
    void SetState(DWORD dwValue, DWORD dwMask)
    {
        m_dwState = (m_dwState & ~dwMask) | (dwValue & dwMask);
    }

    DWORD m_dwStyle;
    DWORD m_dwState = 0;
    DWORD m_dwImageCount = 0;
    std::vector<int> m_imageIndexes;
};

// Draws a check box of style 3 or 6 in its state, themed or classic.
void DrawCheckBox(DWORD dwStyle, DWORD dwState, platform::ui::HTHEME hTheme, HDC dc,
                  const RECT& rect);

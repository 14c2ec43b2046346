/*
 * Keeps a table of icons and bitmaps, draws the selected one stretched to the control's rectangle,
 * and builds a check box on the same base. Adding a handle yields an index; selecting an index
 * decides what DrawContent shows and whether Paint restores the background first. Unless images
 * are shared, handles are destroyed on removal and in the destructor. In the check box, a mouse
 * message updates the hover and check state, queues a click event on a press and returns flags
 * that ask for a repaint and a flush.
 */
#include "app/ui/windowless/VImageCtrl.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"

#include <new>

using namespace platform::ui;

CVImageCtrl::CVImageCtrl(const RECT& rect, DWORD dwLayout, BOOL bSharedImages)
    : CVirtualCtrl(rect, dwLayout, bSharedImages)
{
    // The table is still empty here, so the flag becomes TRUE and stays so until a bitmap is
    // selected.
    UpdateRestoreBackground();
}

CVImageCtrl::~CVImageCtrl()
{
    // The base destructor knows nothing of the table, so the handles have to be freed here.
    RemoveAllImages();
}

BOOL CVImageCtrl::GetKind(int* pKind)
{
    *pKind = kVKindImage;
    return TRUE;
}

void CVImageCtrl::UpdateRestoreBackground()
{
    // An index that is not in the table, -1 included, counts as no image.
    auto found = m_mapImages.find(m_nCurrent);
    // A bitmap covers the whole rectangle; an icon or nothing does not.
    m_bRestoreBackground =
        found == m_mapImages.end() || (found->second.bIsIcon && found->second.hIcon) ? TRUE : FALSE;
}

// Indexes run from 0 up to INT_MAX, wrap to INT_MIN and climb to -2; at -1 the counter stops for
// good, because -1 means both failure and no selection. A negative index can therefore be valid,
// so compare with -1 instead of testing the sign.
int CVImageCtrl::Add(const ImageEntry& entry)
{
    const int index = m_nNext;
    if (index == -1)
    {
        return -1;
    }
    // Adding as unsigned avoids signed overflow, which is undefined behaviour, when index is
    // INT_MAX.
    m_nNext = static_cast<int>(static_cast<unsigned>(index) + 1u);
    m_mapImages[index] = entry;
    return index;
}

int CVImageCtrl::AddBitmap(HBITMAP hBitmap)
{
    return hBitmap ? Add(ImageEntry{FALSE, nullptr, hBitmap}) : -1;
}

int CVImageCtrl::AddIcon(HICON hIcon)
{
    return hIcon ? Add(ImageEntry{TRUE, hIcon, nullptr}) : -1;
}

// Frees the handle but leaves the table entry in place, so a caller must drop the entry straight
// afterwards or it would hold a dead handle.
void CVImageCtrl::Destroy(const ImageEntry& entry) const
{
    if (m_bSharedImages)
    {
        return;
    }
    if (entry.bIsIcon)
    {
        if (entry.hIcon)
        {
            DestroyIcon(entry.hIcon);
        }
    }
    else if (entry.hBitmap)
    {
        DeleteObject(entry.hBitmap);
    }
}

BOOL CVImageCtrl::RemoveImage(int nIndex)
{
    auto found = m_mapImages.find(nIndex);
    if (found == m_mapImages.end())
    {
        return FALSE;
    }
    Destroy(found->second);
    m_mapImages.erase(found);
    if (nIndex == m_nCurrent)
    {
        // Going through SelectImage also turns background restoring back on, which matters when
        // the removed image was a bitmap.
        SelectImage(-1);
    }
    return TRUE;
}

BOOL CVImageCtrl::RemoveAllImages()
{
    for (const auto& [index, entry] : m_mapImages)
    {
        Destroy(entry);
    }
    // m_nNext is not reset, so an index handed out before the clearing cannot come to name a later
    // image.
    m_mapImages.clear();
    m_nCurrent = -1;
    m_bRestoreBackground = TRUE;
    return TRUE;
}

// The index is not checked: an unknown one is accepted, draws nothing and still returns TRUE.
BOOL CVImageCtrl::SelectImage(int nIndex)
{
    m_nCurrent = nIndex;
    UpdateRestoreBackground();
    return TRUE;
}

void CVImageCtrl::DrawContent(HDC dc)
{
    auto found = m_mapImages.find(m_nCurrent);
    if (found == m_mapImages.end() || !dc)
    {
        return;
    }
    const RECT content = ContentRect();
    const int width = content.right - content.left;
    const int height = content.bottom - content.top;
    const ImageEntry& entry = found->second;
    if (entry.bIsIcon)
    {
        if (entry.hIcon)
        {
            DrawIconEx(dc, content.left, content.top, entry.hIcon, width, height, 0, nullptr,
                       DI_NORMAL);
        }
        return;
    }
    if (!entry.hBitmap)
    {
        return;
    }
    BITMAP info{};
    // The bitmap's own size is the source size below, so a 16 by 16 bitmap in a 32 by 32 rectangle
    // is doubled each way.
    GetObjectW(entry.hBitmap, sizeof(info), &info);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, entry.hBitmap);
    StretchBlt(dc, content.left, content.top, width, height, memory, 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
    // A bitmap can be selected into only one DC at a time and cannot be deleted while selected, so
    // it is taken out before the DC goes.
    SelectObject(memory, previous);
    DeleteDC(memory);
}

CVButtonCtrl::CVButtonCtrl(const RECT& rect, DWORD dwLayout, DWORD dwStyle,
                           const HBITMAP* pStateImages, DWORD dwValue, DWORD dwMask,
                           BOOL bSharedImages)
    : CVImageCtrl(rect, dwLayout, bSharedImages), m_dwStyle(dwStyle)
{
    SetStateImages(pStateImages);
    // m_dwState starts at 0, so the first state is simply dwValue AND dwMask.
    SetState(dwValue, dwMask);
}

BOOL CVButtonCtrl::GetKind(int* pKind)
{
    *pKind = kVKindCheckBox;
    return TRUE;
}

// A null array changes nothing. Otherwise it must hold 12 handles; a null handle keeps its place
// with index -1.
void CVButtonCtrl::SetStateImages(const HBITMAP* pImages)
{
    if (!pImages)
    {
        return;
    }
    m_imageIndexes.assign(12, -1);
    for (std::size_t i = 0; i < 12; ++i)
    {
        m_imageIndexes[i] = AddBitmap(pImages[i]);
    }
    m_dwImageCount = 12;
}

// Advances the check in the low two bits and keeps the other bits. For kVAuto3State the cycle is
// 0, 1, 2, 0, so 0x202 becomes 0x200; for the other two accepted styles it is 0, 1, 0. A check of
// 3 stays as it is.
BOOL CVButtonCtrl::ToggleCheck()
{
    if (m_dwStyle != kVAutoCheckBox && m_dwStyle != kVAuto3State && m_dwStyle != kVAutoRadio)
    {
        return FALSE;
    }
    DWORD check = m_dwState & 3;
    switch (check)
    {
    case 0:
        check = 1;
        break;
    case 1:
        check = m_dwStyle == kVAuto3State ? 2 : 0;
        break;
    case 2:
        check = 0;
        break;
    default:
        break;
    }
    m_dwState = (m_dwState & ~3u) | check;
    return TRUE;
}

BOOL CVButtonCtrl::RaiseClickEvent()
{
    auto* event = new (std::nothrow) CVirtualCtrlEvent(this);
    if (!event)
    {
        return FALSE;
    }
    // The queue owns the event from here on; FlushEvents or the destructor releases it.
    QueueEvent(event);
    return TRUE;
}

DWORD CVButtonCtrl::OnMouseMessage(UINT message, WPARAM, const POINT*)
{
    DWORD result = 0;
    // TrackHover overwrites result, so it has to run before flags are added, and it settles
    // m_bHover for the hot bit below.
    TrackHover(message, &result);
    m_dwState = m_bHover ? (m_dwState | kVStateHot) : (m_dwState & ~kVStateHot);
    if (message == WM_LBUTTONDOWN)
    {
        if (ToggleCheck())
        {
            result |= kVMouseRepaint;
        }
        // A press on a style that toggles returns 0x2 | 0x1 | 0x8 = 0xB, on another style 0x9.
        result |= kVMouseConsumed | kVMouseEventsQueued;
        RaiseClickEvent();
    }
    return result;
}

DWORD CVButtonCtrl::OnHoverChanged(BOOL)
{
    return kVMouseRepaint;
}

void CVButtonCtrl::DrawContent(HDC dc)
{
    if (dc)
    {
        DrawCheckBox(m_dwStyle, m_dwState, m_hTheme, dc, ContentRect());
    }
}

void DrawCheckBox(DWORD dwStyle, DWORD dwState, HTHEME hTheme, HDC dc, const RECT& rect)
{
    if (dwStyle != kVAutoCheckBox && dwStyle != kVAuto3State)
    {
        return;
    }
    const bool hot = (dwState & kVStateHot) != 0;
    const DWORD check = dwState & 3;
    // This return also keeps check inside the three rows of the tables below.
    if (check == 3)
    {
        return;
    }
    if (hTheme)
    {
        static constexpr int kStates[3][2] = {{CBS_UNCHECKEDNORMAL, CBS_UNCHECKEDHOT},
                                              {CBS_CHECKEDNORMAL, CBS_CHECKEDHOT},
                                              {CBS_MIXEDNORMAL, CBS_MIXEDHOT}};
        DrawThemeBackground(hTheme, dc, BP_CHECKBOX, kStates[check][hot ? 1 : 0], &rect, nullptr);
        return;
    }
    static constexpr UINT kClassic[3] = {DFCS_BUTTONCHECK | DFCS_FLAT,
                                         DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_FLAT,
                                         DFCS_BUTTON3STATE | DFCS_CHECKED | DFCS_FLAT};
    // DrawFrameControl takes a non-const rectangle, hence the copy. The classic look has no hot
    // variant.
    RECT box = rect;
    DrawFrameControl(dc, &box, DFC_BUTTON, kClassic[check]);
}

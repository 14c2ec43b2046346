/*
 * Holds the plumbing that owner-drawn controls share, working on the window through m_pOwner.
 * Creation asks for default styles twice, once for the window to be made and once from its
 * creation message. Data requests pass through AccessData to SetData or QueryData, and SetData
 * tries the shared ids first. The grey effect and the font are tied to the window, so TearDown has
 * to run while it still exists.
 */
#include "app/ui/ownerdrawn/CCtrlBase.h"

#include "platform/ui/gdi_objects.h"

using namespace platform::ui;

// The first stage runs before the styles are asked for, so an override can take what it needs from
// pExtra before messages arrive. The second runs after success alone; a failed creation leaves the
// object alive for the caller to release.
BOOL CCtrlBase::Create(HWND hHost, const ControlCreateInfo* pInfo, void* pExtra)
{
    if (!pInfo || !hHost || !m_pOwner)
    {
        return FALSE;
    }
    OnCreateStage(FALSE, pExtra);
    const DWORD style = static_cast<DWORD>(WS_CHILD | WS_VISIBLE) | GetDefaultStyle(FALSE, FALSE);
    const DWORD exStyle = GetDefaultStyle(TRUE, FALSE);
    if (!m_pOwner->CreateEx(exStyle, GetWndClassName(), u"", style, pInfo->left, pInfo->top,
                            pInfo->right - pInfo->left, pInfo->bottom - pInfo->top, hHost,
                            pInfo->dwCtrlId))
    {
        return FALSE;
    }
    OnCreateStage(TRUE, pExtra);
    return TRUE;
}

// The object must come from new, and no pointer to it may be used afterwards.
void CCtrlBase::Release()
{
    delete this;
}

HWND CCtrlBase::GetHwnd()
{
    return m_pOwner ? m_pOwner->m_hWnd : nullptr;
}

// Zero writes and any other value reads.
int CCtrlBase::AccessData(int nQuery, DWORD dwId, void* pData)
{
    return nQuery == 0 ? SetData(dwId, pData) : QueryData(dwId, pData);
}

// A null sink is allowed and silences the control, as RaiseEvent tests for it.
int CCtrlBase::SetEventSink(ICtrlEventSink* pSink)
{
    m_pSink = pSink;
    return 0;
}

int CCtrlBase::OnEventBound(DWORD, DWORD)
{
    return 0;
}

LPCWSTR CCtrlBase::GetWndClassName()
{
    return nullptr;
}

DWORD CCtrlBase::GetDefaultStyle(BOOL, BOOL)
{
    return 0;
}

BOOL CCtrlBase::ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd)
{
    return ModifyWindowStyle(bExtended, dwRemove, dwAdd);
}

BOOL CCtrlBase::ModifyWindowStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd)
{
    HWND hwnd = GetHwnd();
    if (!hwnd)
    {
        return FALSE;
    }
    const int index = bExtended ? GWL_EXSTYLE : GWL_STYLE;
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, index));
    // Removal comes first, so a bit named in both masks ends up set: style 6, remove 2, add 3
    // gives 7.
    const DWORD changed = (style & ~dwRemove) | dwAdd;
    if (changed != style)
    {
        SetWindowLongW(hwnd, index, static_cast<LONG>(changed));
    }
    return TRUE;
}

int CCtrlBase::QueryData(DWORD, void*)
{
    return 0;
}

int CCtrlBase::SetData(DWORD dwId, void* pData)
{
    SetSharedData(dwId, pData);
    return 0;
}

void CCtrlBase::OnCreateStage(BOOL, void*) {}

void CCtrlBase::ApplyAfterCreationStyles()
{
    ModifyStyle(FALSE, 0, GetDefaultStyle(FALSE, TRUE));
    ModifyStyle(TRUE, 0, GetDefaultStyle(TRUE, TRUE));
}

// True means that the id belongs here, even if null data or a missing window left nothing to do,
// so a derived control must not interpret it again.
bool CCtrlBase::SetSharedData(DWORD dwId, void* pData)
{
    HWND hwnd = GetHwnd();
    switch (dwId)
    {
    case kDataEnable:
        if (pData && hwnd)
        {
            EnableWindow(hwnd, *static_cast<const BOOL*>(pData) ? TRUE : FALSE);
        }
        return true;
    case kDataCovered:
        if (pData && hwnd)
        {
            m_grayScale.SetGray(*static_cast<const BOOL*>(pData) ? TRUE : FALSE, hwnd);
        }
        return true;
    case kDataPixelFunction:
        // The pointer is the function itself, not the address of a variable holding it. Null
        // brings back the default grey.
        m_grayScale.SetPixelFunction(reinterpret_cast<PixelFunction>(pData));
        return true;
    default:
        return false;
    }
}

void CCtrlBase::RaiseEvent(DWORD dwCode, void* pData)
{
    if (m_pSink)
    {
        m_pSink->OnCtrlEvent(1, dwCode, pData);
    }
}

// A null record or a failed creation keeps the old font. Without a window the new font is just
// stored.
void CCtrlBase::ReplaceFont(const LOGFONTW* pFont)
{
    if (!pFont)
    {
        return;
    }
    HFONT font = CreateFontIndirectW(pFont);
    if (!font)
    {
        return;
    }
    if (HWND hwnd = GetHwnd())
    {
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // The window has let go of the old font before it is freed.
    if (m_hFont)
    {
        DeleteObject(m_hFont);
    }
    m_hFont = font;
}

void CCtrlBase::TearDown()
{
    m_grayScale.SetGray(FALSE, nullptr);
    if (m_hFont)
    {
        DeleteObject(m_hFont);
        // Clearing the handle keeps a second call from freeing the font twice.
        m_hFont = nullptr;
    }
}

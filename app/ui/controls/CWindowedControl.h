#pragma once

// What the windowed controls have in common: a window object of the
// platform's class library bound to the control's window, the resource
// module, the notify map with the codes the class accepts, the covered
// state with its grey painting, and the conventions of SetProperty and
// GetProperty (a null value without nullValueOk exactly 1 is refused).

#include "app/ui/controls/ControlHelpers.h"
#include "platform/ui/window_object.h"

#include <initializer_list>
#include <vector>

class CWindowedControl : public platform::ui::WindowObject, public CBaseControl
{
public:
    ~CWindowedControl() override;

    BOOL Destroy() override;
    BOOL BindNotifyEvent(DWORD dwCode, DWORD dwEventId, DWORD dwReserved) override;
    DWORD OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT SetProperty(INT nId, const void* pValue, ULONGLONG nullValueOk) final;
    [[nodiscard]] HRESULT GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk) final;
    HWND GetSafeHwnd() override;
    BOOL SetCovered(BOOL bCovered) override;
    DWORD GetCtrlType() override;

    const NotifyMap& Notifications() const { return m_mapNotify; }
    BOOL IsCovered() const { return m_bCovered; }

protected:
    CWindowedControl(CResModule* pResModule, DWORD dwType, HRESULT failure,
                     std::initializer_list<DWORD> codes);

    // The class's properties, after the null-value check.
    [[nodiscard]] virtual HRESULT OnSetProperty(INT nId, const void* pValue) = 0;
    [[nodiscard]] virtual HRESULT OnGetProperty(INT nId, void* pValue) = 0;
    // Paints as the class does, then grey when covered.
    LRESULT PaintCovered(UINT message, WPARAM wParam, LPARAM lParam);

    CResModule* m_pResModule;
    const HRESULT m_hrFailure;
    HFONT m_font = nullptr;
    BOOL m_bCovered = FALSE;

private:
    const DWORD m_dwType;
    const std::vector<DWORD> m_accepted;
    NotifyMap m_mapNotify;
};

#pragma once

// The common part of the owner-drawn controls, mixed in beside the window
// object that is the control: creation by the contract's stages, the event
// sink (not owned), the shared data ids and the grey-scale controller that
// greys the control while it is covered.

#include "app/ui/ownerdrawn/CGrayScaleController.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "platform/ui/window_object.h"

class CCtrlBase : public IControl
{
public:
    BOOL Create(HWND hHost, const ControlCreateInfo* pInfo, void* pExtra) override;
    void Release() override;
    HWND GetHwnd() override;
    int AccessData(int nQuery, DWORD dwId, void* pData) override;
    int SetEventSink(ICtrlEventSink* pSink) override;
    int OnEventBound(DWORD dwSource, DWORD dwCode) override;
    LPCWSTR GetWndClassName() override;
    DWORD GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation) override;
    BOOL ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd) override;
    int QueryData(DWORD dwId, void* pData) override;
    int SetData(DWORD dwId, void* pData) override;
    void OnCreateStage(BOOL bCreated, void* pExtra) override;

    BOOL IsCovered() const { return m_grayScale.IsOn(); }

protected:
    explicit CCtrlBase(platform::ui::WindowObject* pOwner) : m_pOwner(pOwner) {}
    ~CCtrlBase() override = default;

    // The shared ids (1001 to 1004); true when the id was one of them.
    bool SetSharedData(DWORD dwId, void* pData);
    // Adds the after-creation styles; called from the creation message.
    void ApplyAfterCreationStyles();
    // Changes the window style or, with the extended flag, the window's
    // extended style.
    BOOL ModifyWindowStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd);
    void RaiseEvent(DWORD dwCode, void* pData);
    // Replaces the control's font by one made from the record, with redraw.
    void ReplaceFont(const LOGFONTW* pFont);
    // Turns the grey effect off and frees the font: before the window goes.
    void TearDown();

    platform::ui::WindowObject* m_pOwner;
    ICtrlEventSink* m_pSink = nullptr;
    CGrayScaleController m_grayScale;
    HFONT m_hFont = nullptr;
};

// The window procedure's creation message of every owner-drawn control:
// the system control first, then the after-creation styles.
#define OWNERDRAWN_HANDLE_CREATE(message, wParam, lParam)                                          \
    if ((message) == WM_CREATE)                                                                    \
    {                                                                                              \
        LRESULT created = DefaultProc(message, wParam, lParam);                                    \
        if (created != -1)                                                                         \
        {                                                                                          \
            ApplyAfterCreationStyles();                                                            \
        }                                                                                          \
        return created;                                                                            \
    }

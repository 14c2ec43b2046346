#pragma once

// The skinned window base of every window of the program. A popup window
// owns a table of up to 256 child controls made by type through the
// control factory, routes their notifications to them and their events to
// OnCtrlEvent, every user message above WM_USER to OnUserMessage and every
// timer (each fires once) to OnTimer, with timer 255 after set-up going to
// OnDeferredStart. It runs modal or modeless, paints its own background in
// one of seven styles through a back buffer when its properties ask for
// it, anchors its controls to the right and bottom edges, keeps a minimum
// size, trims its system menu to its frame options, and can be covered
// (greyed with all its controls) while a child window of it is open.
//
// A modal window's object may be deleted once Show returns. A modeless
// window is destroyed (DestroyWindow) before its object is deleted: the
// destructor still destroys a window that is left, but the derived classes'
// OnUninitWnd has gone by then.
//
// Closing: WM_CLOSE refused by OnClose leaves the window as it is. Granted,
// it ends the window's modal loop (result 0), except for the main window
// (a popup window, not a dialog, with neither parent nor owner), whose
// close ends the program by posting the quit message. A modal loop also
// ends (-1) when its window is destroyed without being ended. The end of
// the session (WM_ENDSESSION, reaching the windows of nested loops
// innermost first) goes to OnSessionEnd.

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/windows/CWndMgt.h"
#include "platform/msg/modal_loop.h"
#include "platform/ui/window_object.h"

#include <array>
#include <memory>
#include <string>

class CResModule;

constexpr UINT_PTR TIMER_DEFERRED_START = 255;
constexpr UINT kDeferredStartMs = 100;
constexpr std::size_t kMaxControls = 256;

// Anchor bits of a control's flags.
constexpr DWORD kAnchorRight = 0x10;
constexpr DWORD kKeepWidth = 0x2;
constexpr DWORD kAnchorBottom = 0x1000;
constexpr DWORD kKeepHeight = 0x200;

struct CtrlRecord
{
    INT nType = 0;
    CBaseControl* pCtrl = nullptr; // owned by the window
    DWORD dwFlags = 0;
    INT nRightDistance = 0;
    INT nBottomDistance = 0;
    const CtrlCreateParams* pParams = nullptr; // the caller's, not copied
    const NotifyBinding* pBindings = nullptr;  // the caller's, ended by event id 0
    HWND hParent = nullptr;
};

enum enumWndProp
{
    enumWndProp_OwnedGdiObject = 1,
    enumWndProp_BkColor = 2,
    enumWndProp_BkStyle = 3,
    enumWndProp_Gradient = 4,
    enumWndProp_Pointer6 = 6,
    enumWndProp_NoOp = 7,
    enumWndProp_CaptionColor = 8,
    enumWndProp_MinSize = 9,
    enumWndProp_Sizable = 10,
    enumWndProp_MinimizeBox = 11,
    enumWndProp_MaximizeBox = 12,
    enumWndProp_ContextHelp = 13,
    enumWndProp_Modeless = 14,
    enumWndProp_NoClose = 15,
    enumWndProp_NoFrame = 16,
    enumWndProp_Rect = 17,
};

class CPopupWnd : public platform::ui::WindowObject, public IWndObserver
{
public:
    CPopupWnd(CPopupWnd* pParent, const RECT* pRect, const WCHAR* pszCaption, BOOL bShowOnCreate);
    ~CPopupWnd() override;

    virtual BOOL OnInitWnd();
    virtual void OnUninitWnd();
    // Modal: the result the window was ended with (-1 when it could not be
    // made or its set-up failed). Modeless: 0, or E_FAIL.
    [[nodiscard]] virtual INT_PTR Show();
    virtual bool OnClose();
    virtual void OnDeferredStart();
    virtual BOOL SetWndProperty(INT nId, const void* pValue);
    virtual BOOL GetWndProperty(INT nId, void* pValue);
    virtual CBaseControl* CreateControl(INT nType, const CtrlCreateParams* pParams,
                                        const NotifyBinding* pBindings, DWORD dwFlags,
                                        INT nRightDistance, INT nBottomDistance,
                                        CResModule* pResModule, HWND hParent);
    virtual void LayoutControls();
    virtual void DrawCaption(HDC hDC);
    virtual void PaintBackground(HDC hDC);
    // The value is the event's data: for the list, tree and grid events a
    // pointer to the event's record, valid during the call.
    virtual bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue);
    virtual bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTimer(UINT_PTR nTimerId);

    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;
    // The session ends: the window ends as when it is cancelled, asking
    // nothing; one that must stop work first ends once that has stopped.
    // The base closes it as a close by hand does.
    virtual void OnSessionEnd();
    // Tab moves the focus, Enter presses the focused or the default push
    // button, Escape goes to OnEscape unless the focus takes it itself.
    BOOL PreTranslateMessage(MSG* msg) override;

    // Ends the modal loop with the result (a modeless window is hidden).
    void EndDialog(INT_PTR nResult);
    static void SetCovered(CPopupWnd* pWnd, BOOL bCovered);
    static void EnableCtrl(CBaseControl* pCtrl, BOOL bEnable);
    static void RemoveSysMenuItem(HWND hWnd, UINT nCommand);
    void TrimSysMenu();

    CPopupWnd* GetParentWnd() const { return m_pParent; }
    const CtrlRecord* GetCtrlRecord(std::size_t slot) const { return m_records[slot].get(); }
    bool IsInitialised() const { return !m_bNotInitialised; }
    const RECT& GetWndRect() const { return m_rcWnd; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual BOOL OnInitDialog();
    INT_PTR DoModal();

    // The window's styles from its flags (popup, clip children, frame parts).
    DWORD ComputeStyle() const;
    DWORD ComputeExStyle() const;
    // Whether a granted close ends the program instead of the window's own
    // loop: true for a window with neither parent nor owner. A dialog
    // window never ends the program.
    virtual bool ClosingEndsProgram() const;
    // Escape pressed in the window (the focus not taking it itself).
    virtual void OnEscape();
    // The window is active with the focus on none of its controls.
    virtual void FocusFirstControl();
    // The window a modal run is owned by and disables while it runs.
    virtual HWND ModalOwner() const;
    // Whether the focused control asks for the key of the message itself.
    static bool FocusTakesKey(MSG* msg);

    // Every control of the table, up to the first empty slot.
    template <class F>
    void ForEachControl(F&& f)
    {
        for (const auto& record : m_records)
        {
            if (!record)
            {
                break;
            }
            if (record->pCtrl)
            {
                f(*record);
            }
        }
    }

    CPopupWnd* m_pParent;
    HGDIOBJ m_hOwnedGdiObject = nullptr;
    std::u16string m_strCaption;
    COLORREF m_clrCaption = 0xDDDDDD;
    DWORD m_dwBkStyle = 0;
    COLORREF m_clrBk = 0xB4B4B4;
    COLORREF m_clrGradient[4] = {0, 0, 0, 0};
    const void* m_pPointer6 = nullptr;
    RECT m_rcWnd;
    INT m_nMinWidth = 640;
    INT m_nMinHeight = 480;
    std::array<std::unique_ptr<CtrlRecord>, kMaxControls> m_records;
    BOOL m_bNotInitialised = TRUE;
    BOOL m_bCovered = FALSE;
    BOOL m_bDefaultErase = TRUE;
    BOOL m_bSizable = FALSE;
    BOOL m_bModeless = FALSE;
    BOOL m_bMinimizeBox = FALSE;
    BOOL m_bMaximizeBox = FALSE;
    BOOL m_bContextHelp = FALSE;
    BOOL m_bNoClose = FALSE;
    BOOL m_bNoFrame = FALSE;
    BOOL m_bShowOnCreate;
    INT m_nCaptionHeight = 0;
    HDC m_hBackDC = nullptr;
    HBITMAP m_hBackBitmap = nullptr;

private:
    enum class Outcome
    {
        Handled,
        NotHandled,
        Framework,
    };
    Outcome Route(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT Framework(UINT message, WPARAM wParam, LPARAM lParam);
    CBaseControl* FindControlOf(HWND hCtrl);
    CBaseControl* FindMenuControl();
    void OnDestroy();
    void EnforceMinSize(WPARAM edge, RECT& rect) const;
    // The product's request to hide its windows or to show those it hid.
    void AnswerProductWindowsRequest(bool bHide);

    // Background painting (the window's erase and its back buffer).
    LRESULT OnEraseBackground(HDC hDC);
    bool BuildBackBuffer(HDC hDC);
    void ReleaseBackBuffer();
    void CheckBackBufferSize(int width, int height);

    platform::msg::ModalLoop m_loop;
    HWND m_hDisabledOwner = nullptr;
    bool m_bHiddenOnRequest = false;
};

#pragma once

// The frame of every feature window: a skinned modal dialog over the main
// window, its size and caption taken from the one table of feature
// windows, registered in the window registry under its window-type bit for
// as long as the object lives. The stored type value is the dialog's 1 plus
// the window's bit, so a registry request to close that bit (or every
// window) makes the base post WM_CLOSE. Controls are placed in a client
// area W x H derived from the window's size.

#include "app/ui/windows/CDlgWindow.h"

#include <string>

// One row of the table of feature windows. A caption id of 0 takes the
// fixed caption; a size of 0 is the message box's own.
struct FeatureWindowSpec
{
    DWORD dwType;
    const char* pszClass;
    int nWidth;
    int nHeight;
    UINT nCaptionId;
    const char16_t* pszFixedCaption;
    bool bHidesMain;
    bool bRegistered;
};

// The row of a window-type bit, or null.
const FeatureWindowSpec* FindFeatureWindow(DWORD dwType);
// Every row, in the order of the type bits.
const FeatureWindowSpec* FeatureWindowTable(std::size_t* pCount);

class CFeatureWnd : public CDlgWindow
{
public:
    CFeatureWnd(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType, DWORD dwStyleFlags = 0);
    ~CFeatureWnd() override;

    DWORD GetFeatureType() const { return m_dwFeatureType; }
    // The client area the window's controls are placed in.
    int ClientWidth() const;
    int ClientHeight() const;

protected:
    void SetBackground(COLORREF color);
    // Gives every static text of the window this background.
    void SetStaticBackgrounds(COLORREF color);
    // Sets a static's, button's or edit's text property from a UI text or a string.
    static void SetCtrlText(CBaseControl* pCtrl, INT nProperty, const std::u16string& text);
    // A UI text formatted printf-style, empty when the id cannot be loaded.
    std::u16string ResText(UINT nId) const;
    // Loads icon 101 of the image module and sets it as big and small icon.
    bool SetProgramIcon();
    // A window of its own in the taskbar while the main window is hidden.
    void ShowInTaskbar();

private:
    DWORD m_dwFeatureType;
    int m_nWidth;
    int m_nHeight;
};

#pragma once

// The hosts of the owner-drawn controls (factory types 19 grid, 20 list,
// 22 tree): a CCtrlHolder that is also a windowed control. Property ids go
// to the hosted control's SetData (reading too: the ids whose data has an
// out field), enabling and covering become data ids 1001 and 1002, and the
// hosted control's event codes are bound here (a later binding of a code
// replaces the earlier) and reach the owning window as
// WM_TSY_CONTROL_EVENT (event id, the event's data, valid during the call).

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CCtrlHolder.h"
#include "app/ui/controls/ControlHelpers.h"

// The creation record: the rectangle, the hosted control's id, then (grid
// and list) the row height.
struct ComplexCtrlCreateParams
{
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwCtrlId;
    DWORD dwRowHeight; // not read by the tree
};

// The host's own properties.
constexpr INT kHostPropMargins = 1005;     // value: left, top, right, bottom
constexpr INT kHostPropMarginColor = 1006; // value: COLORREF

// The grey of the hosted controls while covered: the usual luma weights.
BYTE HostGrayPixel(BYTE* red, BYTE* green, BYTE* blue);

class CNComplexControlBase : public CCtrlHolder, public CBaseControl
{
public:
    ~CNComplexControlBase() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    BOOL Destroy() override;
    BOOL BindNotifyEvent(DWORD dwCode, DWORD dwEventId, DWORD dwReserved) override;
    DWORD OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT SetProperty(INT nId, const void* pValue, ULONGLONG nullValueOk) override;
    [[nodiscard]] HRESULT GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk) override;
    HWND GetSafeHwnd() override;
    BOOL Enable(BOOL bEnable) override;
    BOOL SetCovered(BOOL bCovered) override;
    DWORD GetCtrlType() override;

    const NotifyMap& Notifications() const { return m_mapNotify; }

protected:
    CNComplexControlBase(DWORD dwType, DWORD dwKind);

    void OnHostedEvent(DWORD dwSource, DWORD dwCode, void* pData) override;
    // Part 0 is the record itself, part 1 the create extra of the kind.
    virtual void* GetCreatePart(const CtrlCreateParams* pParams, int nPart);
    // Before (0) and after (1) the hosted control exists.
    virtual void OnHostedCreated(BOOL bCreated);
    // Makes the hosted control through the owner-drawn controls' factory.
    virtual IControl* MakeHosted(DWORD dwKind, HWND hHost, const ControlCreateInfo& info,
                                 void* pExtra);

private:
    NotifyMap m_mapNotify;
    const DWORD m_dwType;
    const DWORD m_dwKind;
};

class CNGrid : public CNComplexControlBase
{
public:
    CNGrid();
};

class CNListEx : public CNComplexControlBase
{
public:
    CNListEx();
};

class CNTreeEx : public CNComplexControlBase
{
public:
    CNTreeEx();

protected:
    void* GetCreatePart(const CtrlCreateParams* pParams, int nPart) override;
};

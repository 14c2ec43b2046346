#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"

#include <new>

IControl* CreateOwnerDrawnControl(DWORD dwType, HWND hHost, const ControlCreateInfo* pInfo,
                                  void* pExtra)
{
    IControl* control = nullptr;
    switch (dwType)
    {
    case kOwnerDrawnGrid:
        control = new (std::nothrow) CGridCtrl;
        break;
    case kOwnerDrawnList:
        control = new (std::nothrow) CListCtrlEx;
        break;
    case kOwnerDrawnTree:
        control = new (std::nothrow) CTreeCtrlEx;
        break;
    default:
        return nullptr;
    }
    if (!control)
    {
        return nullptr;
    }
    if (!control->Create(hHost, pInfo, pExtra))
    {
        control->Release();
        return nullptr;
    }
    control->AccessData(1, 1, nullptr);
    return control;
}

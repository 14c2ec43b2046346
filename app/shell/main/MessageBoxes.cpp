#include "app/shell/main/MessageBoxes.h"

#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/CWndMgt.h"

std::u16string Text(CResModule* resources, UINT id)
{
    return LoadWholeString(resources, id).value_or(u"");
}

MsgBoxParams BoxParams(CPopupWnd* owner, CResModule* resources, DWORD buttons)
{
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = owner ? owner->m_hWnd : nullptr;
    params.pResModule = resources;
    params.dwButtons = buttons;
    params.dwIcon = 1;
    return params;
}

DWORD RunMsgBox(CMsgBoxWnd& box)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    if (registry->HasWindowOfType(enumWndType_MsgBox) ||
        registry->Register(&box, enumWndType_MsgBox) != 0)
    {
        return 0;
    }
    box.ShowModal();
    registry->Unregister(enumWndType_MsgBox);
    return box.GetResult();
}

DWORD ShowMessageText(CPopupWnd* owner, CResModule* resources, DWORD buttons,
                      const std::u16string& caption, const std::u16string& message, INT height)
{
    if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MsgBox))
    {
        return 0;
    }
    MsgBoxParams params = BoxParams(owner, resources, buttons);
    params.nHeight = height;
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    return RunMsgBox(box);
}

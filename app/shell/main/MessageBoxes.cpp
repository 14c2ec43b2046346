/*
 * Builds and runs the main window's modal message boxes. The two Show functions describe a box
 * through BoxParams, ShowBox sets its height and constructs the window, and RunMsgBox holds the
 * registry's message box entry while the box is up. TellAtStart sends one text through standard
 * error, the log and such a box.
 */
#include "app/shell/main/MessageBoxes.h"

#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/CWndMgt.h"
#include "platform/base/text.h"

#include <cstdio>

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
    // A nonzero answer from Register counts as a refusal. Both cases leave before Unregister, so
    // the entry of a box already open stays untouched.
    if (registry->HasWindowOfType(enumWndType_MsgBox) ||
        registry->Register(&box, enumWndType_MsgBox) != 0)
    {
        return 0;
    }
    box.ShowModal();
    // The registry was given the address of the caller's box, so the entry must go before that box
    // does. Left in place, it would also make later boxes answer 0.
    registry->Unregister(enumWndType_MsgBox);
    return box.GetResult();
}

namespace
{
DWORD ShowBox(MsgBoxParams& params, INT height, const std::u16string& caption,
              const std::u16string& message)
{
    // Asked before the window object is built; RunMsgBox asks again for callers that bring their
    // own box.
    if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MsgBox))
    {
        return 0;
    }
    params.nHeight = height;
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    return RunMsgBox(box);
}
} // namespace

DWORD ShowMessageText(CPopupWnd* owner, CResModule* resources, DWORD buttons,
                      const std::u16string& caption, const std::u16string& message, INT height)
{
    MsgBoxParams params = BoxParams(owner, resources, buttons);
    return ShowBox(params, height, caption, message);
}

DWORD ShowLinkMessageText(CPopupWnd* owner, CResModule* resources, const std::u16string& caption,
                          const std::u16string& message, const BoxLink& link, INT height)
{
    MsgBoxParams params = BoxParams(owner, resources, enumBoxButtons_Ok);
    // A link that would open nothing is not offered.
    if (CMsgBoxWnd::IsOpenableLink(link.target))
    {
        params.bShowLink = 1;
        params.dwLinkTextId = link.textId;
        // Only the pointer is kept, which works because link outlives the modal call below.
        params.pszLinkTarget = link.target.c_str();
    }
    return ShowBox(params, height, caption, message);
}

void TellAtStart(CPopupWnd* owner, CResModule* resources, const std::u16string& message)
{
    // Said where a person starting it from the menu sees it, and where a
    // terminal or a support request finds it.
    if (message.empty())
    {
        return;
    }
    std::fprintf(stderr, "TSY: %s\n", platform::base::Utf16ToUtf8(message).c_str());
    LogDeviceMgtInfo(message.c_str());
    ShowMessageText(owner, resources, enumBoxButtons_Ok, u"Corvana Tessaly", message);
}

/*
 * Switches two phone clients to the loopback address of the test services, as a timer callback
 * that keeps trying until the main window is ready.
 */
#include "app/shell/simulated/LoopbackAddress.h"

#include "app/shell/fitness/QuillonWrapper.h"
#include "app/shell/main/MainWnd.h"
#include "app/sync/contacts/APKHelper.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"
#include "testing/net/phone_services.h"

#include <cstdio>

void UseLoopbackAddress(HWND, UINT, UINT_PTR timer, DWORD)
{
    auto* window = dynamic_cast<CMainWnd*>(CWndMgt::GetInstance()->m_pMainWnd.load());
    if (window == nullptr || !window->IsUIPrepared())
    {
        // Leaving the timer alive here is what brings the next try; a direct call with zero has no
        // such retry.
        return;
    }
    if (timer != 0)
    {
        platform::ui::KillTimer(nullptr, timer);
    }
    const auto address = [] { return std::u16string(corvana::testing::PhoneServices::Address()); };
    CAPKHelper::SetIPAddressSource(address);
    CQuillonWrapper::SetIPAddressSource(address);
    std::printf("phone services on %s\n",
                platform::base::Utf16ToUtf8(corvana::testing::PhoneServices::Address()).c_str());
    std::fflush(stdout);
}

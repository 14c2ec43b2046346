// The fitness device's wizard closed on every page: by hand, asking first
// where it should, and by the registry's close, the session's end and
// Return, without asking.

#include "app/windows/fitness/tests/fitness_windows_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace fitness_windows_test;

// Closed by hand (its close, or Escape, which is its close where the page
// offers one: a progress page offers none), every page ends the wizard,
// asking first where it should.
TEST_F(FitnessWindows, EveryPageClosesTheWizardAskingWhereItShould)
{
    Script({LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
    const struct
    {
        const char* name;
        std::function<CQuillonWndBase*(CPopupWnd*, CResModule*)> make;
        bool bAsks;
        // A progress page greys its close.
        bool bProgress;
    } pages[] = {
        {"sign-in", [](CPopupWnd* p, CResModule* r) { return new CSignInWnd(p, r); }, true, false},
        {"signing in", [](CPopupWnd* p, CResModule* r) { return new CSignInProcessWnd(p, r); },
         false, true},
        {"sign-up", [](CPopupWnd* p, CResModule* r) { return new CSignUpWnd(p, r); }, true, false},
        {"creating", [](CPopupWnd* p, CResModule* r) { return new CSignUpProcessWnd(p, r); }, false,
         true},
        {"created", [](CPopupWnd* p, CResModule* r) { return new CCreateFinishWnd(p, r); }, true,
         false},
        {"replace", [](CPopupWnd* p, CResModule* r) { return new CReplaceIDWnd(p, r); }, true,
         false},
        {"replacing", [](CPopupWnd* p, CResModule* r) { return new CReplaceIDProcessWnd(p, r); },
         false, true},
        {"Wi-Fi", [](CPopupWnd* p, CResModule* r) { return new CSetupWiFiWnd(p, r); }, false,
         false},
        {"finish", [](CPopupWnd* p, CResModule* r) { return new CSetupFinishWnd(p, r); }, false,
         false},
    };
    for (const bool byEscape : {false, true})
    {
        for (const auto& entry : pages)
        {
            SCOPED_TRACE(std::string(entry.name) + (byEscape ? ", Escape" : ", its close"));
            std::unique_ptr<CQuillonWndBase> page(entry.make(&m_main, &m_resources));
            CQuillonWndBase* wnd = page.get();
            const auto close = [wnd, byEscape]
            {
                if (byEscape)
                {
                    PressKey(VK_ESCAPE);
                }
                else
                {
                    PostMessageW(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
                }
            };
            Walk walk(&EndWizard);
            walk.Wait("shown", [wnd] { return Visible(wnd); }).Do("close", close);
            if (byEscape && entry.bProgress)
            {
                walk.Do("still open",
                        [wnd]
                        {
                            PumpFor(std::chrono::milliseconds(50));
                            EXPECT_TRUE(Visible(wnd)) << "Escape closed a page without its close";
                            PostMessageW(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
                        });
            }
            if (entry.bAsks)
            {
                Answer(
                    walk, "stay", [wnd] { return wnd; }, 635, 636, kEventMsgBoxCancel);
                walk.Do("still open",
                        [wnd, close]
                        {
                            EXPECT_TRUE(Visible(wnd));
                            EXPECT_EQ(CQuillonWndManager::GetInstance()->Pages().size(), 1u);
                            close();
                        });
                Answer(
                    walk, "quit", [wnd] { return wnd; }, 635, 636);
            }
            EXPECT_EQ(wnd->Show(), 0);
            EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
            EXPECT_TRUE(CQuillonWndManager::GetInstance()->Pages().empty());
        }
    }
}

// Signed in by Return (the sign-in page's Next), the wizard at its last page
// ends, every page of it, by the registry's close and by the session's end
// without asking, and by Return, its Finish.
TEST_F(FitnessWindows, TheRegistrysCloseTheSessionsEndAndReturnEndEveryPageWithoutAsking)
{
    const struct
    {
        const char* name;
        std::function<void()> end;
    } endings[] = {
        {"the registry's close", [] { CWndMgt::GetInstance()->CloseAllWindows(); }},
        // The innermost page first, as the end of the session reaches them.
        {"the session's end",
         [] { PostMessageW(Top()->GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); }},
        {"Return", [] { PressKey(VK_RETURN); }},
    };
    for (const auto& ending : endings)
    {
        SCOPED_TRACE(ending.name);
        Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
                LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
                LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}"),
                LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
        auto* first = new CSignInWnd(&m_main, &m_resources);
        Walk walk(&EndWizard);
        SignIn(walk, first, true)
            .Wait("Wi-Fi page", [] { return TopIs<CSetupWiFiWnd>() != nullptr; })
            .Do("next", [] { TopIs<CSetupWiFiWnd>()->OnCtrlEvent(kEventSetupSkip, 0); })
            .Wait("finish page", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
            .Do(ending.name, ending.end);
        EXPECT_EQ(first->Show(), 0);
        EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
        EXPECT_TRUE(CQuillonWndManager::GetInstance()->Pages().empty())
            << "the unregistered finish page ends through the others";
        delete first;
    }
}
} // namespace

/*
 * Checks the window table through its public calls: creation and refusal, destruction order,
 * window words, subclassing and properties. Most tests use a Recorder, whose log shows which
 * messages the procedure received and in what order. A WindowThread supplies a window owned by
 * another thread where ownership matters.
 */
#include "platform/base/last_error.h"
#include "platform/msg/tests/recorder.h"
#include "platform/msg/tests/worker.h"
#include "platform/msg/windows.h"

#include <gtest/gtest.h>

namespace platform::msg
{
namespace
{
using testing::Recorder;

TEST(HiddenWindow, IsMadeOnTheCallingThreadAndAnswersTextMessages)
{
    HWND hwnd = CreateHiddenWindow(&DefWindowProcW, nullptr, u"hidden");
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetWindowThreadId(hwnd), GetCurrentThreadId());
    // The title "hidden" has six characters; the terminator is not counted.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 6);
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"renamed"));
    // Room for four characters and the terminator, so "renamed" comes back cut to "rena" and the
    // answer is 4, not 7.
    WCHAR text[5];
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_EQ(std::u16string(text), u"rena");
    SendMessageW(hwnd, WM_CLOSE, 0, 0); // the default closes by destroying
    EXPECT_FALSE(IsWindow(hwnd));
}

// Answers -1 to WM_CREATE alone. The rest goes to the default procedure, which accepts
// WM_NCCREATE, so creation gets as far as the step under test.
LRESULT RefuseCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == WM_CREATE ? -1 : DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(HiddenWindow, ARefusedCreationLeavesNoWindow)
{
    EXPECT_EQ(CreateHiddenWindow(&RefuseCreate), nullptr);
    EXPECT_EQ(CreateHiddenWindow(nullptr), nullptr);
}

TEST(DestroyWindow, SendsDestroyThenNcDestroyAndDropsWhatWasQueued)
{
    Recorder window;
    HWND hwnd = window.Hwnd();
    // Posted but never pumped: it must neither reach the procedure during destruction nor stay in
    // the queue afterwards.
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    SetPropW(hwnd, u"object", reinterpret_cast<HANDLE>(0x10));
    ASSERT_TRUE(DestroyWindow(hwnd));
    // The whole log is compared, so an extra message fails the test as surely as a wrong order.
    EXPECT_EQ(window.Messages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(GetPropW(hwnd, u"object"), nullptr);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // The handle names no window any more, so a second call fails instead of repeating the
    // destruction.
    EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST(DestroyWindow, IsRefusedOnAnotherThread)
{
    testing::WindowThread worker;
    base::SetLastError(0);
    EXPECT_FALSE(DestroyWindow(worker.Hwnd()));
    EXPECT_EQ(base::GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
    EXPECT_TRUE(IsWindow(worker.Hwnd()));
}

TEST(WindowLong, KeepsEachWordAndAnswersTheOldValue)
{
    Recorder window;
    HWND hwnd = window.Hwnd();
    for (int index : {GWL_STYLE, GWL_EXSTYLE, GWLP_ID})
    {
        SetWindowLongPtrW(hwnd, index, 0x1234);
        // The second write hands back 0x1234 from the first, and the read after it finds 0x5678.
        EXPECT_EQ(SetWindowLongPtrW(hwnd, index, 0x5678), 0x1234) << index;
        EXPECT_EQ(GetWindowLongPtrW(hwnd, index), 0x5678) << index;
    }
    base::SetLastError(0);
    // 1234 is none of the known indexes. Since 0 can also be a stored value, the error code is
    // what proves the refusal.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 1234), 0);
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_PARAMETER);
}

// Looks up the replaced procedure in a window property on each call, and adds 1000 to one
// message's answer to show that it passed through here.
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(hwnd, u"previous"));
    if (message == WM_USER + 1)
    {
        return 1000 + CallWindowProcW(previous, hwnd, message, wParam, lParam);
    }
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

TEST(WindowLong, ReplacingTheProcedureSubclassesTheWindow)
{
    Recorder window;
    HWND hwnd = window.Hwnd();
    auto previous = SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass));
    // Must be stored before the window gets its next message, because Subclass forwards to
    // whatever this property holds.
    SetPropW(hwnd, u"previous", reinterpret_cast<HANDLE>(previous));
    // The recorder answers 2 here, as the last check shows, and Subclass makes that 1002.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 1, 0), 1002);
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, previous);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 1, 0), 2);
}

TEST(Props, SetReplaceAndRemove)
{
    Recorder window;
    HWND hwnd = window.Hwnd();
    auto value = [](std::uintptr_t v) { return reinterpret_cast<HANDLE>(v); };
    EXPECT_TRUE(SetPropW(hwnd, u"a", value(1)));
    // Setting a name again replaces its value, so a single removal is enough to leave nothing
    // behind.
    EXPECT_TRUE(SetPropW(hwnd, u"a", value(2)));
    EXPECT_EQ(GetPropW(hwnd, u"a"), value(2));
    EXPECT_EQ(RemovePropW(hwnd, u"a"), value(2));
    EXPECT_EQ(GetPropW(hwnd, u"a"), nullptr);
    EXPECT_FALSE(SetPropW(hwnd, nullptr, value(1)));
}
} // namespace
} // namespace platform::msg

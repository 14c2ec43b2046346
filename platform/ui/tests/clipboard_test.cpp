/*
 * Tests the global memory calls and the clipboard on top of Qt's: text has to pass both ways, and
 * a registered format has to keep its bytes beside the text. Block builds the memory handed to
 * SetClipboardData, and ReadText fetches the text while a test holds the clipboard open. The
 * clipboard outlives a single test, so each test that opens it closes it again.
 */
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace platform::ui
{
namespace
{
// The size is in bytes and has to include a text's terminator: u"x" takes 4.
HGLOBAL Block(const void* bytes, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
}

std::u16string ReadText()
{
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    return data ? std::u16string(static_cast<const char16_t*>(GlobalLock(data))) : u"";
}

TEST(GlobalMemory, FixedBlocksAreTheirAddressAndMovableOnesAreLocked)
{
    HGLOBAL fixed = GlobalAlloc(GPTR, 16);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed);
    // GPTR asks for zeroed memory, so the last of the 16 bytes is checked.
    EXPECT_EQ(static_cast<const BYTE*>(fixed)[15], 0);
    HGLOBAL movable = GlobalAlloc(GHND, 4);
    EXPECT_NE(GlobalLock(movable), movable);
    EXPECT_EQ(GlobalSize(movable), 4u);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(GlobalFree(movable), nullptr);
    EXPECT_EQ(GlobalFree(movable), movable); // freed twice: not a block any more
    EXPECT_EQ(GlobalLock(movable), nullptr);
}

TEST(Clipboard, TextGoesThroughTheDisplaysClipboard)
{
    EnsureUiApplication();
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, Block(u"x", 4)), nullptr); // not open
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)); // one at a time
    ASSERT_TRUE(EmptyClipboard());
    // The whole array goes in, with the part after the inner terminator; the display's clipboard
    // is expected to hold the text up to that terminator.
    const char16_t text[] = u"Tab 2\0rest";
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, Block(text, sizeof(text))), nullptr);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(), u"Tab 2");
    // No narrow text was set; it has to be offered from the Unicode one.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));

    // Set through Qt, as another program's text would arrive, so both forms must come from the
    // display's clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(ReadText(), u"from elsewhere");
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "from elsewhere");
    CloseClipboard();
}

TEST(Clipboard, ARegisteredFormatKeepsItsBytesUnderItsName)
{
    EnsureUiApplication();
    const UINT format = RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT");
    // Registered formats have numbers from 0xC000 up, clear of the predefined ones.
    EXPECT_GE(format, 0xC000u);
    // Names are matched without regard to case.
    EXPECT_EQ(RegisterClipboardFormatW(u"headerclipboardformat"), format);
    EXPECT_NE(RegisterClipboardFormatW(u"another"), format);
    WCHAR name[32];
    // The length leaves out the terminator.
    EXPECT_EQ(GetClipboardFormatNameW(format, name, 32), 21);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const DWORD handle = 0x1234;
    SetClipboardData(format, Block(&handle, sizeof(handle)));
    // Four characters and the terminator, two bytes each, make 10.
    SetClipboardData(CF_UNICODETEXT, Block(u"both", 10));
    HANDLE back = GetClipboardData(format);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GlobalSize(back), sizeof(handle));
    EXPECT_EQ(*static_cast<const DWORD*>(GlobalLock(back)), handle);
    EXPECT_EQ(ReadText(), u"both");
    EXPECT_EQ(CountClipboardFormats(), 3); // the text in both forms, and the format
    CloseClipboard();
    // The clipboard is already closed, so a second close has to fail.
    EXPECT_FALSE(CloseClipboard());
}
} // namespace
} // namespace platform::ui

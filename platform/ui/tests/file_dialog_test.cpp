#include "platform/ui/file_dialog.h"

#include <gtest/gtest.h>
#include <string>

namespace platform::ui
{
namespace
{
class SaveFileDialog : public ::testing::Test
{
protected:
    void TearDown() override { SetSaveFileScript(nullptr); }
};

TEST_F(SaveFileDialog, TheChosenNameComesBackOnlyWhenItFits)
{
    struct Case
    {
        std::optional<std::u16string> answer;
        BOOL result;
        std::u16string file;
    };
    const Case cases[] = {
        {u"/home/u/s.log", TRUE, u"/home/u/s.log"},
        {std::nullopt, FALSE, u"*.log"},             // cancelled
        {std::u16string(16, u'x'), FALSE, u"*.log"}, // one more than the buffer holds
        {u"", FALSE, u"*.log"},
    };
    for (const Case& c : cases)
    {
        SetSaveFileScript([&](const OPENFILENAMEW&) { return c.answer; });
        WCHAR file[16] = u"*.log";
        OPENFILENAMEW request;
        request.lpstrFile = file;
        request.nMaxFile = 16;
        EXPECT_EQ(GetSaveFileNameW(&request), c.result);
        EXPECT_EQ(std::u16string(file), c.file);
    }
    OPENFILENAMEW noBuffer;
    EXPECT_FALSE(GetSaveFileNameW(&noBuffer));
}
} // namespace
} // namespace platform::ui

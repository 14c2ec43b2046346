// The body text renderer: where the lines of a drawn text begin and the
// rectangles a keyword takes, also when it wraps.

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "update/dialogs/TextRenderer.h"

#include <gtest/gtest.h>

namespace Firmlift
{
namespace
{
class Renderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LANG", "en_US.UTF-8", 1);
        platform::ui::EnsureUiApplication();
        m_dc = platform::ui::GetDC(nullptr);
    }
    void TearDown() override { platform::ui::ReleaseDC(nullptr, m_dc); }

    std::vector<RECT> Link(const std::u16string& text, const std::u16string& keyword)
    {
        m_renderer.Begin(m_dc, 73, 27, 375, 400, text, enumFont_Normal);
        m_drawn = m_renderer.Draw();
        const std::size_t at = text.find(keyword);
        std::vector<RECT> rects = m_renderer.GetLinkRects(at, at + keyword.size(), enumFont_Link);
        m_renderer.End();
        return rects;
    }

    HDC m_dc = nullptr;
    CTextRenderer m_renderer;
    RECT m_drawn{};
};

TEST_F(Renderer, AKeywordThatWrapsTakesTheTailOfOneLineAndTheHeadOfTheNext)
{
    // In this width "release" ends one line and "notes" begins the next.
    const std::u16string text = u"New version:\nplat.4.6.0.X200\n\nThe update takes about 20 "
                                u"minutes; keep the phone connected. Read the release notes "
                                u"before you start.";
    const std::vector<RECT> rects = Link(text, u"release notes");
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_GT(rects[0].left, m_drawn.left);
    EXPECT_LE(rects[0].right, m_drawn.right);
    EXPECT_EQ(rects[1].left, m_drawn.left);
    EXPECT_EQ(rects[1].top, rects[0].bottom);
    EXPECT_LT(rects[1].right, m_drawn.right - 100);
}

TEST_F(Renderer, AKeywordAtTheStartOfALineBeginsAtTheLeftEdge)
{
    const std::vector<RECT> rects = Link(u"Intro.\nsupport site for help", u"support site");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, m_drawn.left);
    EXPECT_GT(rects[0].top, m_drawn.top);
}

TEST_F(Renderer, LinesStartAtWordsOrAfterTheLongestPrefixThatFits)
{
    // Breaking at separators, a line starts at a word; breaking anywhere
    // (Chinese, Japanese, Korean), line k + 1 starts after the longest
    // prefix that still fits in k lines.
    const std::u16string words = u"one two three four five six seven eight nine ten eleven";
    const RECT rect{0, 0, 100, 1000};
    platform::ui::SelectObject(m_dc, SharedFont(enumFont_Normal));
    const std::vector<std::size_t> atWords = m_renderer.FindLineStarts(m_dc, rect, words, true);
    ASSERT_GT(atWords.size(), 2u);
    for (std::size_t start : atWords)
    {
        EXPECT_TRUE(start == 0 || words[start - 1] == u' ') << start;
    }
    const std::vector<std::size_t> anywhere = m_renderer.FindLineStarts(m_dc, rect, words, false);
    ASSERT_EQ(anywhere.size(), atWords.size());
    for (std::size_t k = 1; k < anywhere.size(); ++k)
    {
        const std::size_t start = anywhere[k];
        EXPECT_LE(m_renderer.CountLines(m_dc, rect, words.substr(0, start)), static_cast<int>(k));
        EXPECT_GT(m_renderer.CountLines(m_dc, rect, words.substr(0, start + 1)),
                  static_cast<int>(k));
    }
}
} // namespace
} // namespace Firmlift

/*
 * Measures and draws wrapped text on a device context, and works out where a range of its
 * characters landed so that it can be drawn over as a link. Begin or Attach saves the context's
 * font and colour, Draw records the rectangle the text took, GetLinkRects builds on that
 * rectangle, and End puts the saved state back. No line positions come from the drawing call, so
 * they are found by measuring ever longer prefixes of the text and watching the line count.
 */
#include "update/dialogs/TextRenderer.h"

#include "platform/base/arithmetic.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/window.h"
#include "update/dialogs/FWLLang.h"

#include <algorithm>
#include <mutex>

using namespace platform::ui;

namespace Firmlift
{
namespace
{
// Measuring and drawing must wrap by the same flags, or the reported rectangle would not match the
// text on screen.
constexpr UINT kMeasure = DT_CALCRECT | DT_NOCLIP | DT_WORDBREAK;
constexpr UINT kDraw = DT_NOCLIP | DT_WORDBREAK;
constexpr UINT kMeasureLine = DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE;

RECT Measure(HDC dc, const RECT& in, const std::u16string& text, UINT format)
{
    RECT rect = in;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    return rect;
}

bool IsSeparator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}
} // namespace

HFONT SharedFont(int fontType)
{
    static std::once_flag once;
    static HFONT fonts[3] = {};
    // The fonts are made once for the process and shared by all renderers, so no caller may delete
    // them. The height turns 12 points into pixels: at 96 dpi, 12 * 96 / 72 = 16.
    std::call_once(once,
                   []
                   {
                       HDC screen = GetDC(nullptr);
                       const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
                       ReleaseDC(nullptr, screen);
                       for (int type = 0; type < 3; ++type)
                       {
                           LOGFONTW font;
                           font.lfHeight = platform::base::MulDiv(12, dpi, 72);
                           font.lfWeight = type == enumFont_Bold ? FW_BOLD : FW_NORMAL;
                           font.lfUnderline = type == enumFont_Link ? 1 : 0;
                           std::u16string face = u"Segoe UI";
                           std::copy(face.begin(), face.end(), font.lfFaceName);
                           fonts[type] = CreateFontIndirectW(&font);
                       }
                   });
    return fontType >= 0 && fontType < 3 ? fonts[fontType] : nullptr;
}

bool CTextRenderer::BreaksAtSeparators()
{
    const std::string language = GetLanguageCode();
    return language != "zh" && language != "ja" && language != "ko";
}

void CTextRenderer::Begin(HDC dc, int left, int top, int right, int bottom,
                          const std::u16string& text, int fontType)
{
    m_area = {left, top, right, bottom};
    m_text = text;
    m_fontType = fontType;
    Attach(dc);
}

// Uses the font type of the last Begin, or the normal font. Each Attach overwrites the saved font
// and colour, so End must come before the next one or the first context's state is lost.
void CTextRenderer::Attach(HDC dc)
{
    m_dc = dc;
    m_savedFont = GetCurrentObject(dc, OBJ_FONT);
    m_savedTextColor = GetTextColor(dc);
    SelectFontType(m_fontType);
}

void CTextRenderer::SelectFontType(int fontType)
{
    if (HFONT font = SharedFont(fontType))
    {
        SelectObject(m_dc, font);
        // Going back from the link font also brings back the colour the context had at Attach. An
        // unknown type has no font and changes nothing.
        SetTextColor(m_dc, fontType == enumFont_Link ? kLinkColour : m_savedTextColor);
    }
}

RECT CTextRenderer::Draw()
{
    SelectFontType(m_fontType);
    m_drawn = Measure(m_dc, m_area, m_text, kMeasure);
    // The measure may narrow the rectangle to the text. The full width is put back because
    // GetLinkRects wraps inside m_drawn and must break the lines where the drawing did.
    if (m_drawn.right < m_area.right)
    {
        m_drawn.right = m_area.right;
    }
    RECT target = m_drawn;
    DrawTextW(m_dc, m_text.c_str(), static_cast<int>(m_text.size()), &target, kDraw);
    return m_drawn;
}

void CTextRenderer::End()
{
    if (m_dc)
    {
        SelectObject(m_dc, m_savedFont);
        SetTextColor(m_dc, m_savedTextColor);
    }
    m_dc = nullptr;
}

int CTextRenderer::MeasureOneLine(const RECT& rect, const std::u16string& text, int fontType)
{
    SelectFontType(fontType);
    const RECT measured = Measure(m_dc, rect, text, kMeasureLine);
    // With a right edge at 100 and text reaching 130 the result is 30; text that fits gives 0,
    // never a negative number.
    return std::max(0, static_cast<int>(measured.right - rect.right));
}

int CTextRenderer::CountLines(HDC dc, const RECT& rect, const std::u16string& text) const
{
    const RECT measured = Measure(dc, rect, text, kMeasure);
    // Callers have to tell this -1 from a real count; the searches below would otherwise take too
    // tall a text for one that fits.
    if (measured.bottom > rect.bottom)
    {
        return -1;
    }
    const RECT letter = Measure(dc, rect, u"a", kMeasure);
    // The height of a single letter stands for one line, so a text 48 pixels high with 16-pixel
    // lines counts as 3. The minimum of 1 keeps the division valid.
    const int line = std::max(1, static_cast<int>(letter.bottom - letter.top));
    return static_cast<int>(measured.bottom - measured.top) / line;
}

std::vector<std::size_t> CTextRenderer::FindLineStarts(HDC dc, const RECT& rect,
                                                       const std::u16string& text,
                                                       bool atSeparators) const
{
    std::vector<std::size_t> starts{0};
    if (!atSeparators)
    {
        const int lines = CountLines(dc, rect, text);
        for (int k = 1; k < lines; ++k)
        {
            // The greatest prefix that still fits in k lines.
            std::size_t low = starts.back();
            std::size_t high = text.size();
            while (low < high)
            {
                // Rounding up makes the search end: with low 4 and high 5 the middle is 5, so
                // either low rises or high falls. Rounding down would try 4 for ever.
                const std::size_t middle = (low + high + 1) / 2;
                const int needed = CountLines(dc, rect, text.substr(0, middle));
                if (needed >= 0 && needed <= k)
                {
                    low = middle;
                }
                else
                {
                    high = middle - 1;
                }
            }
            starts.push_back(low);
        }
        return starts;
    }
    int lineCount = 1;
    std::size_t position = 0;
    while (position < text.size())
    {
        std::size_t end = position;
        while (end < text.size() && !IsSeparator(text[end]))
        {
            ++end;
        }
        const int lines = CountLines(dc, rect, text.substr(0, end));
        // The prefix up to this word needs one more line than before, so the word itself begins
        // that line.
        if (lines > lineCount)
        {
            starts.push_back(position);
            lineCount = lines;
        }
        // Skips one separator and the blanks after it. A newline among them is left, so an empty
        // line is measured as an empty word.
        position = end + 1;
        while (position < text.size() && (text[position] == u' ' || text[position] == u'\t'))
        {
            ++position;
        }
    }
    return starts;
}

std::vector<RECT> CTextRenderer::GetLinkRects(std::size_t start, std::size_t end, int fontType)
{
    std::vector<RECT> rects;
    if (!m_dc || start >= end || end > m_text.size())
    {
        return rects;
    }
    SelectFontType(m_fontType);
    const bool separators = BreaksAtSeparators();
    // Relies on Draw having filled m_drawn for this same text.
    const std::vector<std::size_t> lines = FindLineStarts(m_dc, m_drawn, m_text, separators);
    std::size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1] <= start)
    {
        ++line;
    }
    const int height = m_drawn.bottom - m_drawn.top;
    const int top = m_drawn.top + height * static_cast<int>(line) /
                                      static_cast<int>(std::max<std::size_t>(1, lines.size()));
    const std::u16string prefix = m_text.substr(lines[line], start - lines[line]);
    // Within one line, so measured on one line (a word-wrapped measure
    // keeps the rectangle's width).
    const RECT prefixRect = prefix.empty()
                                ? RECT{m_drawn.left, top, m_drawn.left, top}
                                : Measure(m_dc, {m_drawn.left, top, m_drawn.right, m_drawn.bottom},
                                          prefix, kMeasureLine);
    const bool continues = line + 1 < lines.size() && lines[line + 1] < end;
    const std::size_t firstEnd = continues ? lines[line + 1] : end;
    std::u16string first = m_text.substr(start, firstEnd - start);
    // Blanks where the line breaks are dropped, so the underline and the clickable area end with
    // the last word.
    while (!first.empty() && (first.back() == u' ' || first.back() == u'\n'))
    {
        first.pop_back();
    }
    SelectFontType(fontType);
    RECT firstRect =
        Measure(m_dc, {prefixRect.right, top, m_drawn.right, m_drawn.bottom}, first, kMeasureLine);
    RECT target = firstRect;
    DrawTextW(m_dc, first.c_str(), static_cast<int>(first.size()), &target,
              DT_NOCLIP | DT_SINGLELINE);
    rects.push_back(firstRect);
    if (continues)
    {
        const std::u16string rest = m_text.substr(firstEnd, end - firstEnd);
        const RECT restArea{m_drawn.left, firstRect.bottom, m_drawn.right, m_drawn.bottom};
        RECT restRect = Measure(m_dc, restArea, rest, kMeasure);
        const std::size_t restLines = FindLineStarts(m_dc, restRect, rest, separators).size();
        // On a single line the exact width is wanted, so that the area beside the text is not part
        // of the link.
        if (restLines <= 1)
        {
            restRect = Measure(m_dc, restArea, rest, kMeasureLine);
        }
        target = restRect;
        DrawTextW(m_dc, rest.c_str(), static_cast<int>(rest.size()), &target, kDraw);
        if (restLines <= 1)
        {
            rects.push_back(restRect);
        }
        else
        {
            RECT upper = restRect;
            // The rest is split into its full lines and its last one: for 3 lines in 48 pixels the
            // upper rectangle keeps 32 and the last line gets its own.
            upper.bottom -= (restRect.bottom - restRect.top) / static_cast<int>(restLines);
            rects.push_back(upper);
            const std::u16string last =
                rest.substr(FindLineStarts(m_dc, restRect, rest, separators).back());
            rects.push_back(Measure(
                m_dc, {m_drawn.left, upper.bottom, m_drawn.right, m_drawn.bottom}, last, kMeasure));
        }
    }
    // The body's font and colour are selected again for whatever is drawn next in this paint.
    SelectFontType(m_fontType);
    return rects;
}
} // namespace Firmlift

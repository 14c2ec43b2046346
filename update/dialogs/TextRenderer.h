#pragma once

// The update dialogs' body text: drawn word-wrapped into the dialog's text
// rectangle in one of the three shared fonts, with the room it took
// reported back (the dialog grows when the text does not fit), single lines
// measured (a dialog widens for a long version text), the starts of the
// drawn lines found, and the rectangles a keyword takes in the drawn text,
// where it is drawn again as a link. One renderer per dialog, used on the
// user-interface thread within one paint.

#include "platform/ui/dc.h"

#include <string>
#include <vector>

namespace Firmlift
{
enum FontType
{
    enumFont_Normal = 0,
    enumFont_Bold = 1,
    enumFont_Link = 2,
};

constexpr COLORREF kLinkColour = RGB(54, 157, 251);

// The three fonts every dialog shares, made at first use.
HFONT SharedFont(int fontType);

class CTextRenderer
{
public:
    void Begin(HDC dc, int left, int top, int right, int bottom, const std::u16string& text,
               int fontType);
    void Attach(HDC dc);
    RECT Draw();
    void End();

    // Pixels by which the text on one line is wider than the rectangle.
    int MeasureOneLine(const RECT& rect, const std::u16string& text, int fontType);
    // The lines the text needs in the rectangle's width, -1 when taller.
    int CountLines(HDC dc, const RECT& rect, const std::u16string& text) const;
    std::vector<std::size_t> FindLineStarts(HDC dc, const RECT& rect, const std::u16string& text,
                                            bool atSeparators) const;
    // The rectangles of the characters [start, end) of the drawn text, drawn
    // again in the font type on the way.
    std::vector<RECT> GetLinkRects(std::size_t start, std::size_t end, int fontType);

    // Whether lines break at separators in the user's language (not in
    // Chinese, Japanese or Korean).
    static bool BreaksAtSeparators();

    const RECT& Drawn() const { return m_drawn; }

private:
    void SelectFontType(int fontType);

    HDC m_dc = nullptr;
    HGDIOBJ m_savedFont = nullptr;
    COLORREF m_savedTextColor = 0;
    RECT m_area{};
    RECT m_drawn{};
    std::u16string m_text;
    int m_fontType = enumFont_Normal;
};
} // namespace Firmlift

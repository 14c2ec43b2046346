// Text output of the device contexts: TextOut, ExtTextOut and DrawText
// with its layout rules (prefix characters, word breaks, ellipses,
// alignment), measured with the font selected into the device context.

#include "platform/ui/dc_internal.h"
#include "platform/ui/font_internal.h"

#include <QFontMetrics>
#include <algorithm>

namespace platform::ui
{
using namespace detail;

namespace
{
// Measures, lays out and draws text in the font of a device context. DrawTextW passes its string
// through Layout, which splits it into paragraphs, removes prefix characters, wraps and shortens,
// and then places the resulting lines in the rectangle. ExtTextOutW places a single run by the
// DC's alignment flags, and TextOutW forwards to it. Both paths end in DrawRun, which works from a
// baseline position and paints the background before the glyphs. Drawing and measuring calls alike
// get their font from FontOf, so their sizes agree.
struct TextFont
{
    QFont font;
    LOGFONTW logFont;
};

// Returns copies of the Qt font and its LOGFONTW. The system font stands in when the DC's handle
// leads to no font object.
TextFont FontOf(const DeviceContext& dc)
{
    auto font = Find<FontObject>(dc.state.font);
    if (!font)
    {
        font = Find<FontObject>(GetStockObject(SYSTEM_FONT));
    }
    return TextFont{font->font, font->logFont};
}

// A negative count means the text is null-terminated; otherwise exactly count UTF-16 units are
// taken. Null text gives an empty string.
QString ToQString(LPCWSTR text, int count)
{
    if (!text)
    {
        return {};
    }
    std::size_t length =
        count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<std::size_t>(count);
    return QString::fromUtf16(text, static_cast<qsizetype>(length));
}

// Draws one run with its left end on the baseline. The clip is in logical coordinates, and
// underlineAt is an index into text or -1.
void DrawRun(DeviceContext& dc, const QFont& font, QPoint baselineLeft, const QString& text,
             const QRect* clip, int underlineAt = -1)
{
    Target target = Resolve(dc);
    if (clip)
    {
        QRect logicalClip = *clip;
        // The image position of logical (0,0) is the offset that moves the clip into image
        // coordinates. It has to be applied before the painter is built from this target, and it
        // affects only this local copy.
        target.clip &= QRegion(logicalClip.translated(LogicalToImage(dc, target, QPoint(0, 0))));
    }
    DcPainter painter(dc, target);
    if (!painter.Ok())
    {
        return;
    }
    QFontMetrics metrics(font);
    if (dc.state.bkMode == OPAQUE)
    {
        // The background is as wide as the advance and as high as ascent plus descent. With
        // baseline 20, ascent 12 and descent 3 it covers rows 8 to 22.
        QRect extent(baselineLeft.x(), baselineLeft.y() - metrics.ascent(),
                     metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
        painter->fillRect(extent, painter.Color(dc.state.bkColor));
    }
    // Set after the background fill: antialiased glyph edges need blending with what is beneath.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::TextAntialiasing,
                           !(font.styleStrategy() & QFont::NoAntialias));
    painter->setFont(font);
    painter->setPen(painter.Color(dc.state.textColor));
    painter->drawText(baselineLeft, text);
    // The range test also covers -1. The bar starts after the advance of the preceding characters
    // and lies one row below the baseline.
    if (underlineAt >= 0 && underlineAt < text.size())
    {
        int from = baselineLeft.x() + metrics.horizontalAdvance(text.left(underlineAt));
        int width = metrics.horizontalAdvance(text.mid(underlineAt, 1));
        painter->fillRect(QRect(from, baselineLeft.y() + 1, width, 1),
                          painter.Color(dc.state.textColor));
    }
}

// One laid-out line of DrawText: its text and the character to underline.
struct Line
{
    QString text;
    // Index into text after the prefix characters are gone; -1 for none.
    int underline = -1;
};

// Takes the prefix characters out: "&x" underlines x, "&&" is "&".
Line StripPrefix(const QString& text, UINT format)
{
    Line line;
    if (format & DT_NOPREFIX)
    {
        line.text = text;
        return line;
    }
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (text[i] == u'&' && i + 1 < text.size())
        {
            ++i;
            // Only the first marked character is underlined, and "&&" never is. With DT_HIDEPREFIX
            // the "&" still disappears but nothing is marked.
            if (text[i] != u'&' && line.underline < 0 && !(format & DT_HIDEPREFIX))
            {
                // The index counts output characters: "E&xit" becomes "Exit" with underline 1.
                line.underline = static_cast<int>(line.text.size());
            }
        }
        else if (text[i] == u'&')
        {
            // A single "&" at the very end has nothing to mark and is dropped.
            continue;
        }
        line.text += text[i];
    }
    return line;
}

// Replaces a tab with spaces up to the next multiple of 8 characters: after "ab" it adds 6, after
// 8 characters another 8.
QString ExpandTabs(const QString& text)
{
    QString out;
    for (QChar c : text)
    {
        if (c == u'\t')
        {
            out += QString(8 - out.size() % 8, u' ');
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// Breaks a paragraph into lines no wider than width, at spaces; a word
// wider than the line stays whole.
std::vector<QString> WrapParagraph(const QString& paragraph, const QFontMetrics& metrics, int width)
{
    std::vector<QString> lines;
    QString current;
    qsizetype i = 0;
    while (i < paragraph.size())
    {
        qsizetype end = i;
        while (end < paragraph.size() && paragraph[end] != u' ')
        {
            ++end;
        }
        QString word = paragraph.mid(i, end - i);
        QString candidate = current.isEmpty() ? word : current + u' ' + word;
        // A line is closed only if it already holds something, which is what lets an overlong word
        // stand alone instead of looping or being cut.
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width)
        {
            lines.push_back(current);
            current = word;
        }
        else
        {
            current = candidate;
        }
        // Steps over the space after the word. Where a line is broken that space is in neither
        // line, and Layout allows for it.
        i = end + 1;
    }
    // Pushed even when empty, so a blank paragraph still takes up one line.
    lines.push_back(current);
    return lines;
}

// Shortens text until it fits together with its dots; text that already fits comes back unchanged.
// If even the dots are too wide they are returned anyway.
QString Elide(const QString& text, const QFontMetrics& metrics, int width, UINT format)
{
    if (metrics.horizontalAdvance(text) <= width)
    {
        return text;
    }
    const QString dots = QStringLiteral("...");
    if (format & DT_PATH_ELLIPSIS)
    {
        // Keeps everything from the last backslash and cuts the part before it from its end:
        // "C:\dir\file.txt" can become "C:\d...\file.txt". Without a backslash the text is simply
        // cut at its end.
        qsizetype slash = text.lastIndexOf(u'\\');
        QString tail = slash >= 0 ? text.mid(slash) : QString();
        QString head = slash >= 0 ? text.left(slash) : text;
        while (!head.isEmpty() && metrics.horizontalAdvance(head + dots + tail) > width)
        {
            head.chop(1);
        }
        return head + dots + tail;
    }
    QString kept = text;
    while (!kept.isEmpty() && metrics.horizontalAdvance(kept + dots) > width)
    {
        if (format & DT_WORD_ELLIPSIS)
        {
            qsizetype space = kept.lastIndexOf(u' ');
            // Goes back a whole word: "Save all files" becomes "Save all", then "Save". With no
            // space beyond the first position it drops one character, so the loop always advances.
            kept = space > 0 ? kept.left(space) : kept.left(kept.size() - 1);
        }
        else
        {
            kept.chop(1);
        }
    }
    return kept + dots;
}

// The order counts: tabs are expanded before splitting, prefixes are removed before wrapping so
// that "&" adds no width, and ellipses come last, on finished lines.
std::vector<Line> Layout(const QString& text, UINT format, const QFontMetrics& metrics, int width)
{
    QString source = (format & DT_EXPANDTABS) ? ExpandTabs(text) : text;
    std::vector<QString> paragraphs;
    if (format & DT_SINGLELINE)
    {
        QString flat = source;
        // Line breaks are deleted, not replaced by spaces: "a\r\nb" becomes "ab".
        flat.remove(u'\r');
        flat.remove(u'\n');
        paragraphs.push_back(flat);
    }
    else
    {
        // With the carriage returns gone, "\r\n" and "\n" both count as one break.
        source.remove(u'\r');
        for (const QString& p : source.split(u'\n'))
        {
            paragraphs.push_back(p);
        }
    }
    std::vector<Line> lines;
    for (const QString& paragraph : paragraphs)
    {
        Line stripped = StripPrefix(paragraph, format);
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
        {
            // The prefix mark is kept on the line that holds it.
            qsizetype consumed = 0;
            for (const QString& piece : WrapParagraph(stripped.text, metrics, width))
            {
                Line line{piece, -1};
                // consumed is where this piece begins in the paragraph. For "one two" broken at
                // the space with underline 4, the second piece begins at 4 and gets underline 0.
                if (stripped.underline >= consumed && stripped.underline < consumed + piece.size())
                {
                    line.underline = static_cast<int>(stripped.underline - consumed);
                }
                // The extra 1 is the space dropped at the break.
                consumed += piece.size() + 1;
                lines.push_back(line);
            }
        }
        else
        {
            lines.push_back(stripped);
        }
    }
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
    {
        for (Line& line : lines)
        {
            QString elided = Elide(line.text, metrics, width, format);
            if (elided != line.text)
            {
                line.text = elided;
                // The old index may now point into the dots or past the end, so the mark is given
                // up.
                line.underline = -1;
            }
        }
    }
    return lines;
}
} // namespace

// Returns the text height, or 0 if the handle, rectangle or text is missing. With DT_CALCRECT it
// only resizes the rectangle and draws nothing.
int DrawTextW(HDC handle, LPCWSTR text, int count, RECT* rect, UINT format)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc || !rect || !text)
    {
        return 0;
    }
    TextFont font = FontOf(*dc);
    QFontMetrics metrics(font.font);
    TEXTMETRICW tm = MetricsOf(font.font, font.logFont);
    const int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    const int width = rect->right - rect->left;
    std::vector<Line> lines = Layout(ToQString(text, count), format, metrics, width);

    int widest = 0;
    for (const Line& line : lines)
    {
        widest = std::max(widest, metrics.horizontalAdvance(line.text));
    }
    const int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT)
    {
        // Wrapped text keeps the caller's width unless a word sticks out; unwrapped text sets the
        // right edge to its widest line, which can narrow the rectangle.
        if (!(format & DT_WORDBREAK) || widest > width)
        {
            rect->right = rect->left + widest;
        }
        rect->bottom = rect->top + total;
        return total;
    }
    int top = rect->top;
    // Vertical alignment applies to single-line text only. With a rectangle from 10 to 40 and a
    // line height of 16, DT_VCENTER gives top = (50 - 16) / 2 = 17.
    if (format & DT_SINGLELINE)
    {
        if (format & DT_VCENTER)
        {
            top = (rect->top + rect->bottom - lineHeight) / 2;
        }
        else if (format & DT_BOTTOM)
        {
            top = rect->bottom - lineHeight;
        }
    }
    QRect clip(rect->left, rect->top, width, rect->bottom - rect->top);
    int y = top;
    for (const Line& line : lines)
    {
        int lineWidth = metrics.horizontalAdvance(line.text);
        int x = rect->left;
        if (format & DT_CENTER)
        {
            x = rect->left + (width - lineWidth) / 2;
        }
        else if (format & DT_RIGHT)
        {
            x = rect->right - lineWidth;
        }
        // DrawRun expects a baseline, hence the ascent added to the line's top.
        DrawRun(*dc, font.font, QPoint(x, y + tm.tmAscent), line.text,
                (format & DT_NOCLIP) ? nullptr : &clip, line.underline);
        y += lineHeight;
    }
    // For centred or bottom-aligned single lines the height counts from the rectangle's top, so
    // the example above returns 7 + 16 = 23.
    return (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE)
               ? (top - rect->top) + total
               : total;
}

BOOL ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        return FALSE;
    }
    // Done before the test for empty text, so a call without text can serve to fill a rectangle
    // with the background colour.
    if ((options & ETO_OPAQUE) && rect)
    {
        HBRUSH brush = CreateSolidBrush(dc->state.bkColor);
        FillRect(handle, rect, brush);
        DeleteObject(brush);
    }
    if (!text || count == 0)
    {
        return TRUE;
    }
    TextFont font = FontOf(*dc);
    QFontMetrics metrics(font.font);
    QString run = ToQString(text, static_cast<int>(count));
    UINT align = dc->state.textAlign;
    // With TA_UPDATECP the x and y arguments are ignored in favour of the current position.
    QPoint origin = (align & TA_UPDATECP) ? dc->state.current : QPoint(x, y);
    int width = metrics.horizontalAdvance(run);
    // Caller-supplied advances replace the font's own, so alignment has to use their sum. The
    // array must hold count entries.
    if (dx)
    {
        width = 0;
        for (UINT i = 0; i < count; ++i)
        {
            width += dx[i];
        }
    }
    int left = origin.x();
    // TA_CENTER includes the bit of TA_RIGHT, so it is compared in full and tested first;
    // otherwise centred text would be taken for right-aligned. TA_BASELINE and TA_BOTTOM below are
    // related in the same way.
    if ((align & TA_CENTER) == TA_CENTER)
    {
        left -= width / 2;
    }
    else if (align & TA_RIGHT)
    {
        left -= width;
    }
    // By default the origin is the top of the text, so the baseline lies one ascent lower.
    int baseline = origin.y() + metrics.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE)
    {
        baseline = origin.y();
    }
    else if (align & TA_BOTTOM)
    {
        baseline = origin.y() - metrics.descent();
    }
    QRect clipRect =
        rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)
             : QRect();
    const QRect* clip = (options & ETO_CLIPPED) && rect ? &clipRect : nullptr;
    if (dx)
    {
        int at = left;
        for (UINT i = 0; i < count; ++i)
        {
            // One UTF-16 unit at a time, at the position given by the sum of the advances before
            // it.
            DrawRun(*dc, font.font, QPoint(at, baseline), run.mid(i, 1), clip);
            at += dx[i];
        }
    }
    else
    {
        DrawRun(*dc, font.font, QPoint(left, baseline), run, clip);
    }
    if (align & TA_UPDATECP)
    {
        // For left-aligned text the next run then begins where this one ends; y is unchanged.
        dc->state.current.rx() += width;
    }
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    // A negative count becomes 0 and draws nothing; it does not mean null-terminated as in
    // DrawTextW.
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(std::max(count, 0)), nullptr);
}

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, SIZE* size)
{
    DeviceContext* dc = FindDc(handle);
    // Null text is accepted only with a count of 0, which measures as width 0 and the normal font
    // height.
    if (!dc || !size || count < 0 || (!text && count > 0))
    {
        return FALSE;
    }
    TextFont font = FontOf(*dc);
    QFontMetrics metrics(font.font);
    size->cx = metrics.horizontalAdvance(ToQString(text ? text : u"", count));
    size->cy = MetricsOf(font.font, font.logFont).tmHeight;
    return TRUE;
}

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* metrics)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc || !metrics)
    {
        return FALSE;
    }
    TextFont font = FontOf(*dc);
    *metrics = MetricsOf(font.font, font.logFont);
    return TRUE;
}

int GetTextFaceW(HDC handle, int count, LPWSTR face)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        return 0;
    }
    TextFont font = FontOf(*dc);
    std::u16string_view name(font.logFont.lfFaceName);
    if (!face)
    {
        // Without a buffer the result is the size needed, terminator included: 6 for "Arial".
        return static_cast<int>(name.size()) + 1;
    }
    // One place is kept for the terminator: "Arial" with count 4 stores "Ari" and returns 3. A
    // count of 0 gives -1, and nothing is written.
    int copied = std::min<int>(static_cast<int>(name.size()), count - 1);
    if (copied < 0)
    {
        return 0;
    }
    std::copy_n(name.begin(), copied, face);
    face[copied] = 0;
    return copied;
}
} // namespace platform::ui

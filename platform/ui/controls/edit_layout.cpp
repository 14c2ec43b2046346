/*
 * Breaks text into lines and maps between character positions and x offsets, with one QTextLayout
 * for each run between line breaks. Build fills three lists that the queries read: the layouts,
 * the position where each run starts, and the lines in rising order of their start. Positions
 * count UTF-16 units in the whole text while Qt counts from the start of a run, so the run's start
 * is added or subtracted when crossing between them. Build has to come before the queries that
 * look up a line.
 */
#include "platform/ui/controls/edit_layout.h"

#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace platform::ui::detail
{
namespace
{
// The cast works because QChar and char16_t both hold one UTF-16 unit; the QString takes its own
// copy.
QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}
} // namespace

void EditLayout::Build(std::u16string_view text, const QFont& font, bool multiline, bool wrap,
                       int width, char16_t password)
{
    m_paragraphs.clear();
    m_paragraphStart.clear();
    m_lines.clear();
    std::size_t start = 0;
    // With multiline set, "ab", CR LF, "cd" gives lines starting at 0 and 4, each 2 long. Text
    // ending in a line feed gets one more, empty run, so the caret has a line to stand on after
    // the break.
    while (true)
    {
        std::size_t end = multiline ? text.find(u'\n', start) : std::u16string_view::npos;
        std::size_t stop = end == std::u16string_view::npos ? text.size() : end;
        // CR LF and a lone LF both end a line; the CR is part of the break.
        std::size_t length = stop - start;
        if (end != std::u16string_view::npos && length > 0 && text[stop - 1] == u'\r')
        {
            --length;
        }
        std::u16string_view run = text.substr(start, length);
        // One password character for each UTF-16 unit keeps offsets in the shown text equal to
        // those in the real text.
        QString shown = password ? QString(static_cast<qsizetype>(run.size()), QChar(password))
                                 : ToQString(run);
        auto layout = std::make_unique<QTextLayout>(shown, font);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        const int paragraph = static_cast<int>(m_paragraphs.size());
        for (int index = 0;; ++index)
        {
            QTextLine line = layout->createLine();
            if (!line.isValid())
            {
                break;
            }
            line.setLineWidth(std::max(1, width));
            m_lines.push_back(Line{static_cast<int>(start) + line.textStart(), line.textLength(),
                                   paragraph, index});
        }
        layout->endLayout();
        // A run for which Qt made no line still needs an entry; index -1 tells the queries not to
        // ask Qt for it.
        if (layout->lineCount() == 0)
        {
            m_lines.push_back(Line{static_cast<int>(start), 0, paragraph, -1});
        }
        m_paragraphs.push_back(std::move(layout));
        m_paragraphStart.push_back(static_cast<int>(start));
        if (end == std::u16string_view::npos)
        {
            break;
        }
        start = end + 1;
    }
}

int EditLayout::LineOf(int position) const
{
    auto after = std::upper_bound(m_lines.begin(), m_lines.end(), position,
                                  [](int p, const Line& line) { return p < line.start; });
    return std::max(0, static_cast<int>(after - m_lines.begin()) - 1);
}

int EditLayout::XOf(int position) const
{
    const Line& line = LineAt(LineOf(position));
    if (line.index < 0)
    {
        return 0;
    }
    QTextLine shown = m_paragraphs[static_cast<std::size_t>(line.paragraph)]->lineAt(line.index);
    // A position inside the line break is pulled back to the line's end, as the run's layout does
    // not contain the break.
    int offset = std::clamp(position, line.start, line.start + line.length) -
                 m_paragraphStart[static_cast<std::size_t>(line.paragraph)];
    return static_cast<int>(std::lround(shown.cursorToX(offset)));
}

int EditLayout::LineWidth(int line) const
{
    const Line& entry = LineAt(line);
    if (entry.index < 0)
    {
        return 0;
    }
    // Rounded up, so that a fraction of a pixel counts as a whole one when a caller compares the
    // result with a width.
    return static_cast<int>(std::ceil(m_paragraphs[static_cast<std::size_t>(entry.paragraph)]
                                          ->lineAt(entry.index)
                                          .naturalTextWidth()));
}

int EditLayout::PositionAt(int line, int x) const
{
    const Line& entry = LineAt(std::clamp(line, 0, LineCount() - 1));
    if (entry.index < 0)
    {
        return entry.start;
    }
    QTextLine shown = m_paragraphs[static_cast<std::size_t>(entry.paragraph)]->lineAt(entry.index);
    int position = shown.xToCursor(x, QTextLine::CursorBetweenCharacters) +
                   m_paragraphStart[static_cast<std::size_t>(entry.paragraph)];
    // A click past a wrapped line's end stays on that line.
    int end = entry.start + entry.length;
    // The end of a wrapped line is also the start of the next, and LineOf assigns it to the next.
    // For a wrapped line covering 0 to 6, the last position returned is therefore 5.
    bool wrapped = &entry != &m_lines.back() && (&entry + 1)->paragraph == entry.paragraph;
    return std::clamp(position, entry.start, wrapped && entry.length > 0 ? end - 1 : end);
}

int EditLayout::Widest() const
{
    int widest = 0;
    for (int i = 0; i < LineCount(); ++i)
    {
        widest = std::max(widest, LineWidth(i));
    }
    return widest;
}
} // namespace platform::ui::detail

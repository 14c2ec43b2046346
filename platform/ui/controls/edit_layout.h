#pragma once

// How an edit control's text lies in lines: broken at line breaks and, when
// asked, wrapped at words to a width; and where each character is.

#include "platform/base/export.h"

#include <QFont>
#include <QTextLayout>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::ui::detail
{
class EditLayout
{
public:
    struct Line
    {
        int start = 0;     // the first character of the line
        int length = 0;    // without the line break
        int paragraph = 0; // the run of text between line breaks holding it
        int index = 0;     // the line within that run
    };

    // A password character other than 0 stands for every character.
    void Build(std::u16string_view text, const QFont& font, bool multiline, bool wrap, int width,
               char16_t password);

    int LineCount() const { return static_cast<int>(m_lines.size()); }
    const Line& LineAt(int line) const { return m_lines[static_cast<std::size_t>(line)]; }
    // The line holding a character position (a position between the parts
    // of a line break belongs to the line the break ends).
    int LineOf(int position) const;
    // From the line's left edge.
    int XOf(int position) const;
    int LineWidth(int line) const;
    int PositionAt(int line, int x) const;
    int Widest() const;

private:
    std::vector<std::unique_ptr<QTextLayout>> m_paragraphs;
    std::vector<int> m_paragraphStart;
    std::vector<Line> m_lines;
};
} // namespace platform::ui::detail

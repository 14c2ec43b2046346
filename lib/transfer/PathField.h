#pragma once

// A path of a transfer item: a zero-terminated text of at most
// FERRYMIX_PATH units with its terminator, as the fixed fields of the
// item records hold it, but kept at its own length. A whole sync's items
// wait at once and most of each item's paths stay empty (temp files, first
// copies, originals), so an item costs its paths' lengths instead of a
// fixed field for each. Readers get the text as a pointer, valid until the
// field is written again; a writer that fills a caller's buffer gets a
// full-size one from Buffer(). Not locked: the item's session lock covers it.

#include "lib/transfer/TransferRecords.h"
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

class CPathField
{
public:
    operator const WCHAR*() const { return m_text.c_str(); }
    std::u16string_view View() const { return m_text.c_str(); }

    // The whole text, or nothing: a text that does not fit empties the
    // field and gives false, as a fixed field of that size would.
    [[nodiscard]] bool Set(std::u16string_view text)
    {
        if (text.size() >= static_cast<std::size_t>(FERRYMIX_PATH))
        {
            m_text.clear();
            return false;
        }
        m_text.assign(text.substr(0, text.find(u'\0')));
        return true;
    }

    // A buffer of FERRYMIX_PATH units that holds the text, for a writer
    // that fills one; the field reads up to the first zero it leaves.
    WCHAR* Buffer()
    {
        m_text.resize(FERRYMIX_PATH - 1);
        return m_text.data();
    }

private:
    std::u16string m_text;
};

// As CopyPath into a fixed field.
[[nodiscard]] inline bool CopyPath(CPathField& to, std::u16string_view from)
{
    return to.Set(from);
}

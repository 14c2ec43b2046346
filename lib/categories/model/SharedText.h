#pragma once

// A node's path, which the nodes of one path share: a library lists each
// of its files in several categories (its folder, the media player's
// list, playlists), a node for each, and a tree holds hundreds of
// thousands of them. The text itself never changes; setting another one
// makes a text of its own.

#include <memory>
#include <string>
#include <string_view>

class CSharedText
{
public:
    CSharedText() = default;

    const std::u16string& Get() const { return m_pText != nullptr ? *m_pText : Empty(); }
    void Set(std::u16string_view text)
    {
        m_pText = text.empty() ? nullptr : std::make_shared<const std::u16string>(text);
    }
    // The other's text, where it is this one: then both keep one copy.
    void SetShared(std::u16string_view text, const CSharedText* pOther)
    {
        if (pOther != nullptr && pOther->Get() == text)
        {
            m_pText = pOther->m_pText;
        }
        else
        {
            Set(text);
        }
    }

private:
    static const std::u16string& Empty()
    {
        static const std::u16string kEmpty;
        return kEmpty;
    }

    std::shared_ptr<const std::u16string> m_pText;
};

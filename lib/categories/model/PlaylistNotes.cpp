#include "lib/categories/model/PlaylistNotes.h"

#include "platform/base/case.h"

void CPlaylistNotes::Clear()
{
    m_head.clear();
    m_pending.clear();
    m_forms.clear();
    m_written.clear();
}

std::vector<std::string> CPlaylistNotes::TakePending()
{
    std::vector<std::string> lines = std::move(m_pending);
    m_pending.clear();
    return lines;
}

void CPlaylistNotes::AttachTo(std::u16string_view path, std::string_view written,
                              std::string_view asSaved)
{
    Form form{TakePending(), written == asSaved ? std::string() : std::string(written)};
    m_forms[platform::base::FoldCase(path)].push_back(std::move(form));
}

const CPlaylistNotes::Form* CPlaylistNotes::NextForm(std::u16string_view path)
{
    if (m_forms.empty())
    {
        return nullptr;
    }
    const std::u16string key = platform::base::FoldCase(path);
    auto found = m_forms.find(key);
    if (found == m_forms.end())
    {
        return nullptr;
    }
    const std::size_t occurrence = m_written[key]++;
    return occurrence < found->second.size() ? &found->second[occurrence] : nullptr;
}

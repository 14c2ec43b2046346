/*
 * Remembers a playlist file's extra lines and written forms and gives them back for saving. Lines
 * gather as pending until AttachTo ties them to a path; a save has to call BeginSave and then
 * NextForm once per entry, in order, so that occurrences line up.
 */
#include "lib/categories/model/PlaylistNotes.h"

#include "lib/categories/model/CategoryHelpers.h"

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
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    m_pending.clear();
    return lines;
}

void CPlaylistNotes::AttachTo(std::u16string_view path, std::string_view written,
                              std::string_view asSaved)
{
    Form form{TakePending(), written == asSaved ? std::string() : std::string(written)};
    m_forms[platform::fs::PathKey(path, m_rule)].push_back(std::move(form));
}

const CPlaylistNotes::Form* CPlaylistNotes::NextForm(std::u16string_view path)
{
    if (m_forms.empty())
    {
        return nullptr;
    }
    const std::u16string key = platform::fs::PathKey(path, m_rule);
    auto found = m_forms.find(key);
    if (found == m_forms.end())
    {
        return nullptr;
    }
    // The count starts at 0 for a new key and rises even past the stored forms: with two forms,
    // the third occurrence gets nullptr.
    const std::size_t occurrence = m_written[key]++;
    return occurrence < found->second.size() ? &found->second[occurrence] : nullptr;
}

bool CPlaylistNotes::Rebase(std::u16string_view oldFolder, std::u16string_view newFolder,
                            const RewriteForm& rewrite)
{
    const std::u16string oldKey = platform::fs::PathKey(oldFolder, m_rule);
    const std::u16string newKey = platform::fs::PathKey(newFolder, m_rule);
    // Moved entries are collected first, since inserting into m_forms during the walk could rehash
    // it and invalidate the iterator.
    std::vector<std::pair<std::u16string, std::vector<Form>>> moved;
    for (auto it = m_forms.begin(); it != m_forms.end();)
    {
        if (it->first.size() > oldKey.size() && IsPathAtOrBelowBy(it->first, oldKey, m_rule))
        {
            moved.emplace_back(RebasePath(it->first, oldKey, newKey), std::move(it->second));
            it = m_forms.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto& [key, forms] : moved)
    {
        for (Form& form : forms)
        {
            if (!form.strWritten.empty())
            {
                if (std::optional<std::string> written = rewrite(form.strWritten))
                {
                    form.strWritten = std::move(*written);
                }
            }
        }
        // If the new path already has forms, those keep their places and the moved ones come after
        // them.
        std::vector<Form>& kept = m_forms[key];
        kept.insert(kept.end(), std::make_move_iterator(forms.begin()),
                    std::make_move_iterator(forms.end()));
    }
    return !moved.empty();
}

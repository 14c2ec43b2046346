#pragma once

// What a playlist file says about its entries beyond their paths: the
// lines that are not entries (an extended M3U's "#EXTM3U" header, the
// "#EXTINF" line before an entry, comments) and the form in which an entry
// was written (a path relative to the playlist's folder). A note belongs
// to the entry that follows it and moves with that entry when the list is
// reordered; an entry keeps its written form while it names the same file.
// So a load and save keeps what other programs wrote. Notes are kept per
// path and occurrence, not per node: an entry that leaves the playlist
// takes its notes with it only when no other entry of that path stays.

#include "platform/fs/path_case.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CPlaylistNotes
{
public:
    // Paths compare by the rule of the playlist's source.
    explicit CPlaylistNotes(platform::fs::PathCase rule) : m_rule(rule) {}

    void Clear();

    // Lines before the first entry that describe the whole file.
    void AddHeadNote(std::string line) { m_head.push_back(std::move(line)); }
    const std::vector<std::string>& HeadNotes() const { return m_head; }
    // A line read since the last entry.
    void AddPending(std::string line) { m_pending.push_back(std::move(line)); }
    // The lines read since the last entry, for an entry the playlist does
    // not show (or the file's end): they stay where they were.
    std::vector<std::string> TakePending();
    // The lines read since the last entry belong to this shown entry of
    // the path; written is the entry's text as the file had it.
    void AttachTo(std::u16string_view path, std::string_view written, std::string_view asSaved);

    // How the entries of a path are written again, occurrence by occurrence.
    struct Form
    {
        std::vector<std::string> notes;
        std::string strWritten; // empty: the path as saved
    };
    // The form of the next occurrence of the path during one save.
    const Form* NextForm(std::u16string_view path);
    // Starts counting occurrences for a save.
    void BeginSave() { m_written.clear(); }
    // The paths below the old folder moved below the new one: their notes
    // follow them, and each written form is rewritten (nullopt keeps it).
    // Whether any path moved.
    using RewriteForm = std::function<std::optional<std::string>(std::string_view written)>;
    bool Rebase(std::u16string_view oldFolder, std::u16string_view newFolder,
                const RewriteForm& rewrite);

private:
    std::vector<std::string> m_head;
    std::vector<std::string> m_pending;
    std::unordered_map<std::u16string, std::vector<Form>> m_forms;
    std::unordered_map<std::u16string, std::size_t> m_written;
    platform::fs::PathCase m_rule;
};

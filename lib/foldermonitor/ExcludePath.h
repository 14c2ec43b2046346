#pragma once

// The folders whose changes a monitor ignores: the system's folders, the
// application-data folders and the temporary folder, plus what callers add.
// A path is excluded when it is an entry or lies below one, component by
// component: excluding "/data/music" leaves "/data/music box" alone. No
// entry lies below another. Paths are compared as the file system names
// them, case and all.

#include <string>
#include <string_view>
#include <vector>

namespace Deskward
{
class CExcludePath
{
public:
    virtual ~CExcludePath() = default;

    // Empties the list and fills it with the built-in folders.
    void Init();
    // False for an empty path or one too long for a record; true otherwise,
    // also when an entry already covers it.
    [[nodiscard]] bool Add(std::u16string_view path);
    bool IsExcluded(std::u16string_view path) const;

    const std::vector<std::u16string>& Entries() const { return m_listPaths; }

private:
    std::vector<std::u16string> m_listPaths;
};
} // namespace Deskward

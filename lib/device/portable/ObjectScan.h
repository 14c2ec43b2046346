#pragma once

// Scans of a folder's children: which children a scan returns (its type
// and extension filter) and where it stands. A scan lists the folder once
// when it starts and keeps its device alive. Its callers may come on any
// thread, so a step of a scan takes its lock.

#include "platform/wpd/values.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Portawrap
{
class CWPDDevice;

class CScanMatcher
{
public:
    // Scan types: 2 folders, 3 files, 4 both; any other matches nothing.
    static constexpr std::int32_t kFolders = 2;
    static constexpr std::int32_t kFiles = 3;
    static constexpr std::int32_t kBoth = 4;

    CScanMatcher() = default;
    // A file passes a non-empty filter when its extension occurs anywhere in the filter's text.
    CScanMatcher(std::int32_t flags, std::u16string_view filter);
    bool Match(const platform::wpd::ValueSet& values) const;

private:
    std::int32_t m_flags = 0;
    std::u16string m_filter; // lower case
};

struct WpdScan
{
    std::shared_ptr<CWPDDevice> device;
    std::u16string folderId;
    std::vector<std::u16string> children;
    std::size_t next = 0;
    CScanMatcher matcher;
    std::mutex lock; // one step at a time
};
} // namespace Portawrap

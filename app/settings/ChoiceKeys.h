#pragma once

// The keys by which the data providers match a stored tick to an entry:
// an option and a folded name, a name the store cannot hold, a path's last
// part. Reading ticks and writing them use the same ones.

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

namespace choice_keys
{
inline std::u16string OptionKey(INT32 option, std::u16string_view name)
{
    return platform::base::Format(u"%d|", option) + platform::base::FoldCase(name);
}

inline bool HasForbiddenCharacter(std::u16string_view name)
{
    return name.find_first_of(u"/\\:*?\"<>|") != std::u16string_view::npos;
}

inline std::u16string LastComponent(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
} // namespace choice_keys

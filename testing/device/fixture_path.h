#pragma once

// Where the fixtures of testing/device lie: in the source tree
// (CORVANA_SOURCE_DIR, defined for every program that takes them).

#include <string>

namespace corvana::testing
{
inline std::string DeviceFixturePath(const std::string& name)
{
    return std::string(CORVANA_SOURCE_DIR) + "/testing/device/" + name;
}
} // namespace corvana::testing

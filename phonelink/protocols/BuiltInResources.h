#pragma once

// The library's built-in resources: the test-command tables ("#2011" ...
// of type "ID_TEST_DB_TABLES") and the DIAG command table ("#2055" of type
// "ID_DIAG_DB_TABLES"), compiled in from the files of tables/ at build time.

#include <cstddef>
#include <optional>
#include <string_view>

struct BuiltInResource
{
    const char* pszType;
    const char* pszName;
    const unsigned char* pData;
    std::size_t nSize;
};

extern const BuiltInResource kBuiltInResources[];
extern const std::size_t kBuiltInResourceCount;

// The resource's text, or nothing when the library has no such resource.
std::optional<std::string_view> FindBuiltInResource(std::string_view type, std::string_view name);

/*
 * Builds one name template and hands it to mkostemp or mkdtemp, which replace its six X characters
 * in place. Both creators give up when no template can be made, and after a failed system call
 * they turn errno into the last error. The caller gets a path and no open handle.
 */
#include "platform/fs/temp_file.h"

#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace platform::fs
{
namespace
{
// The mkstemp template for the folder and prefix; prefixes holding a
// separator are refused so the file cannot land elsewhere.
std::optional<std::string> Template(const std::filesystem::path& folder, std::string_view prefix)
{
    if (prefix.find('/') != std::string_view::npos)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::filesystem::path base = folder;
    if (base.empty())
    {
        auto temp = GetKnownFolder(KnownFolder::Temp, true);
        if (!temp)
        {
            return std::nullopt;
        }
        base = *temp;
    }
    return (base / (std::string(prefix) + "XXXXXX")).string();
}
} // namespace

std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder,
                                                    std::string_view prefix)
{
    auto name = Template(folder, prefix);
    if (!name)
    {
        return std::nullopt;
    }
    // The call writes the chosen name into the string's own buffer, so name holds the real path
    // afterwards, for example tmpXXXXXX turned into tmpa1B2c3.
    int fd = mkostemp(name->data(), O_CLOEXEC);
    if (fd < 0)
    {
        base::SetLastErrorFromErrno();
        return std::nullopt;
    }
    // The result is a path alone, so the descriptor would leak if it stayed open; the empty file
    // remains.
    close(fd);
    return std::filesystem::path(*name);
}

std::optional<std::filesystem::path> CreateTempFolder(const std::filesystem::path& folder,
                                                      std::string_view prefix)
{
    auto name = Template(folder, prefix);
    if (!name)
    {
        return std::nullopt;
    }
    if (!mkdtemp(name->data()))
    {
        base::SetLastErrorFromErrno();
        return std::nullopt;
    }
    return std::filesystem::path(*name);
}
} // namespace platform::fs

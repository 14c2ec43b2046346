#include "platform/fs/paths.h"

#include "platform/base/text.h"

#include <cstdlib>
#include <system_error>

namespace platform::fs
{
std::filesystem::path ExecutablePath()
{
    // Read once: the image of a process changes only by an exec, which
    // starts it anew; managers made per file ask for it many times each.
    static const std::filesystem::path executable = []
    {
        std::error_code error;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : exe;
    }();
    return executable;
}

std::filesystem::path ExecutableFolder()
{
    return ExecutablePath().parent_path();
}

std::filesystem::path ProgramFolder()
{
    const char* overridden = std::getenv("CORVANA_PROGRAM_DIR");
    if (overridden && overridden[0] == '/')
    {
        return std::filesystem::path(overridden);
    }
    return ExecutableFolder();
}

std::filesystem::path PathFromWide(std::u16string_view text)
{
    return std::filesystem::path(base::Utf16ToUtf8Escaped(text));
}

std::u16string WideFromPath(const std::filesystem::path& path)
{
    return base::Utf8ToUtf16Escaped(path.native());
}
} // namespace platform::fs

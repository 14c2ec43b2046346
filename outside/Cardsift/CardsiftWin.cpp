// The PC plug-in: the request's path is the file's own.

#include "outside/Cardsift/CardsiftFile.h"
#include "platform/fs/paths.h"

namespace Cardsift
{
std::unique_ptr<CFile> MakeFile(const PluginFileRequest& request)
{
    const std::u16string path = RequestPath(request);
    if (path.empty())
    {
        return nullptr;
    }
    return std::make_unique<CLocalFile>(platform::fs::PathFromWide(path));
}

std::uintptr_t FirstHandle()
{
    return (std::uintptr_t{0xC5} << 40) + 4;
}
} // namespace Cardsift

// The PC plug-in: the request's path is the file's own.

#include "outside/Cardsift/CardsiftFile.h"
#include "platform/fs/paths.h"

namespace Cardsift
{
std::filesystem::path LocationOf(const PluginFileRequest& request)
{
    return platform::fs::PathFromWide(RequestPath(request));
}
} // namespace Cardsift

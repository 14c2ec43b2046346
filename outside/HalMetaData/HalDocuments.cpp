#include "outside/HalMetaData/HalDocuments.h"

#include "outside/Pagelatch/Pagelatch.h"
#include "platform/base/text.h"
#include "platform/fs/owned_temp_folder.h"
#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace HalMetaData
{
namespace
{
constexpr std::string_view kCopyPrefix = "halmetadata-document-";

struct Plugin
{
    PFN_NThumbnailPlugin_IsSupportFile isSupportFile = nullptr;
    PFN_NThumbnailPlugin_GetThumbStream getThumbStream = nullptr;
    INT instance = 0;
};

// The plug-in's instance, made once; without the plug-in no call is bound.
const Plugin& ThePlugin()
{
    static const Plugin plugin = []
    {
        Plugin bound;
        HMODULE library = platform::module::LoadPinnedLibrary(
            (platform::fs::ProgramFolder() / "Pagelatch.dll").string());
        const auto create = platform::module::GetProc<PFN_NThumbnailPlugin_Create>(
            library, "NThumbnailPlugin_Create");
        bound.instance = create == nullptr ? 0 : create(u"");
        if (bound.instance != 0)
        {
            bound.isSupportFile = platform::module::GetProc<PFN_NThumbnailPlugin_IsSupportFile>(
                library, "NThumbnailPlugin_IsSupportFile");
            bound.getThumbStream = platform::module::GetProc<PFN_NThumbnailPlugin_GetThumbStream>(
                library, "NThumbnailPlugin_GetThumbStream");
        }
        // Copies of a process that could not remove its own.
        platform::fs::SweepOrphanedTempFolders(kCopyPrefix);
        return bound;
    }();
    return plugin;
}

// The stream's content into the file; false when it is larger than the
// limit, empty, or cannot be written.
bool CopyBounded(IStream* source, const std::filesystem::path& file)
{
    STATSTG stat{};
    if ((SUCCEEDED(source->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize > kMaxDocumentBytes) ||
        FAILED(source->Seek(0, STREAM_SEEK_SET, nullptr)))
    {
        return false;
    }
    std::ofstream out(file, std::ios::binary);
    std::uint64_t copied = 0;
    char block[65536];
    for (;;)
    {
        ULONG read = 0;
        // A stream that knows its size fails a read at its end.
        const HRESULT hr = source->Read(block, sizeof block, &read);
        copied += read;
        if (copied > kMaxDocumentBytes || !out.write(block, read))
        {
            return false;
        }
        if (FAILED(hr) || read == 0)
        {
            break;
        }
    }
    return copied > 0 && out.flush();
}

// The picture of the plug-in's PNG stream, which it releases.
QImage TakePicture(IStream* png)
{
    QByteArray bytes;
    char block[65536];
    ULONG read = 0;
    png->Seek(0, STREAM_SEEK_SET, nullptr);
    while (SUCCEEDED(png->Read(block, sizeof block, &read)) && read > 0)
    {
        bytes.append(block, static_cast<qsizetype>(read));
    }
    png->Release();
    return QImage::fromData(bytes, "PNG");
}
} // namespace

bool IsDocumentName(const std::string& name)
{
    const Plugin& plugin = ThePlugin();
    return plugin.isSupportFile != nullptr && !name.empty() &&
           plugin.isSupportFile(plugin.instance, 0, platform::base::Utf8ToUtf16(name).c_str()) !=
               FALSE;
}

QImage DocumentThumbnail(IStream* source, const std::string& name, int size)
{
    const Plugin& plugin = ThePlugin();
    platform::fs::COwnedTempFolder folder;
    if (plugin.getThumbStream == nullptr || !folder.Create(kCopyPrefix))
    {
        return {};
    }
    // The plug-in tells a document's kind by its extension.
    const std::filesystem::path copy =
        folder.Path() / ("document" + std::filesystem::path(name).extension().string());
    if (!CopyBounded(source, copy))
    {
        return {};
    }
    IStream* png = plugin.getThumbStream(plugin.instance, 0,
                                         platform::fs::WideFromPath(copy).c_str(), size, size);
    return png == nullptr ? QImage() : TakePicture(png);
}
} // namespace HalMetaData

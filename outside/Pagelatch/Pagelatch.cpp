/*
 * Offers document thumbnails through plain exported functions: a caller creates a numbered
 * instance, asks whether a file name is supported, and gets the first page as a PNG in a memory
 * stream. The numbers lead to shared instances in one table, and a number that is not in it is
 * refused. The exports run their bodies through GuardExport, and those with a result hand it the
 * value that also means refusal: 0, FALSE, null or -1.
 */
#include "outside/Pagelatch/Pagelatch.h"

#include "outside/Pagelatch/PagelatchDocuments.h"
#include "platform/base/handle_table.h"
#include "platform/com/stream_objects.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <limits>
#include <memory>

namespace
{
using platform::logging::GuardExport;

// The office check runs when an instance is created, so a later change on the machine counts only
// for instances made afterwards.
struct CInstance
{
    // Whether office documents can be turned into PDFs here, looked at once.
    bool office = Pagelatch::OfficeInstalled();
};

// A static inside the function is built on first use, so the table exists before the first
// instance is added.
platform::base::HandleTable<std::uint32_t, CInstance>& Instances()
{
    static platform::base::HandleTable<std::uint32_t, CInstance> table(0x9A000);
    return table;
}

// The instance, when it was made and not destroyed; 0 and negative numbers
// are never instances.
std::shared_ptr<CInstance> InstanceOf(INT instance)
{
    // The sign is tested before the cast, which would turn -1 into 4294967295. The shared pointer
    // keeps an instance alive for the caller even if it is destroyed meanwhile.
    return instance > 0 ? Instances().Find(static_cast<std::uint32_t>(instance)) : nullptr;
}

IStream* PngStream(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The order matters: a null image stops at once, and the buffer must be open before the image
    // is saved through it into the byte array.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    {
        return nullptr;
    }
    return platform::com::CreateMemoryStream(bytes.constData(),
                                             static_cast<std::size_t>(bytes.size()));
}
} // namespace

CORVANA_EXPORT INT NThumbnailPlugin_Create(const WCHAR*)
{
    return GuardExport(
        "NThumbnailPlugin_Create", 0,
        []
        {
            const std::uint32_t instance = Instances().Add(std::make_shared<CInstance>());
            // The number is known only after the add. One above 2147483647 would turn negative as
            // an INT and never be found again, so the entry is taken out and 0 returned.
            if (instance > static_cast<std::uint32_t>(std::numeric_limits<INT>::max()))
            {
                Instances().Take(instance);
                return 0;
            }
            return static_cast<INT>(instance);
        });
}

CORVANA_EXPORT void NThumbnailPlugin_Destroy(INT instance)
{
    GuardExport("NThumbnailPlugin_Destroy",
                [&]
                {
                    if (instance > 0)
                    {
                        Instances().Take(static_cast<std::uint32_t>(instance));
                    }
                });
}

CORVANA_EXPORT BOOL NThumbnailPlugin_IsSupportFile(INT instance, INT, const WCHAR* name)
{
    return GuardExport("NThumbnailPlugin_IsSupportFile", BOOL{FALSE},
                       [&]() -> BOOL
                       {
                           const std::shared_ptr<CInstance> found = InstanceOf(instance);
                           // A PDF needs no office suite; an office document counts only if one
                           // was found when the instance was made.
                           return found != nullptr && name != nullptr &&
                                  (Pagelatch::IsPdf(name) ||
                                   (found->office && Pagelatch::IsOfficeDocument(name)));
                       });
}

CORVANA_EXPORT IStream* NThumbnailPlugin_GetThumbStream(INT instance, INT, const WCHAR* path,
                                                        INT width, INT height)
{
    return GuardExport(
        "NThumbnailPlugin_GetThumbStream", static_cast<IStream*>(nullptr),
        [&]() -> IStream*
        {
            // Only the instance's existence is checked, not its office flag. A page that cannot be
            // drawn arrives as a null image, which PngStream turns into null.
            if (InstanceOf(instance) == nullptr || path == nullptr)
            {
                return nullptr;
            }
            return PngStream(Pagelatch::FirstPage(platform::fs::PathFromWide(path), width, height));
        });
}

CORVANA_EXPORT INT NThumbnailPlugin_GetThumbFile(INT instance, INT, const WCHAR*, INT, INT,
                                                 WCHAR* thumbPath)
{
    return GuardExport("NThumbnailPlugin_GetThumbFile", -1,
                       [&]
                       {
                           // A refused instance touches nothing.
                           if (thumbPath != nullptr && InstanceOf(instance) != nullptr)
                           {
                               // Thumbnails are not given as files, so the answer is -1 either
                               // way; a known instance also gets an empty string, which needs room
                               // for one character.
                               thumbPath[0] = 0;
                           }
                           return -1;
                       });
}

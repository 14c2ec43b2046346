// The device plug-in: a device file is reached below the folder where the
// system mounted the device's storage (the request's first context text,
// or the mount folder of the drive a mass-storage device path "MSC:" and
// its drive root names), and its tags are read on the spot; or it is an
// object of a device reached over MTP ("MTP:" and the device id), read
// through the portable-device library.

#include "outside/Cardsift/Cardsift.h"
#include "outside/Cardsift/CardsiftFile.h"
#include "outside/Cardsift/CardsiftPortable.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/mount_table.h"
#include "platform/fs/paths.h"

#include <limits>
#include <optional>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace Cardsift
{
namespace
{
constexpr std::u16string_view kMassStoragePrefix = u"MSC:";

// The folder a mass-storage device path's drive is mounted at; none for a
// drive the device layer does not know.
std::optional<std::u16string> MassStorageFolder(std::u16string_view devicePath)
{
    const std::optional<std::string> folder = platform::device::ToNativePath(
        platform::base::Utf16ToUtf8(devicePath.substr(kMassStoragePrefix.size())));
    if (!folder)
    {
        return std::nullopt;
    }
    return platform::base::Utf8ToUtf16(*folder);
}
} // namespace

std::unique_ptr<CFile> MakeFile(const PluginFileRequest& request)
{
    std::u16string path = RequestPath(request);
    std::u16string mount = RequestText1(request);
    if (mount.starts_with(kMassStoragePrefix))
    {
        std::optional<std::u16string> folder = MassStorageFolder(mount);
        if (!folder || folder->empty())
        {
            return nullptr;
        }
        mount = std::move(*folder);
    }
    if (mount.starts_with(kPortableDevicePrefix))
    {
        if (path.empty() || mount.size() == kPortableDevicePrefix.size())
        {
            return nullptr;
        }
        return std::make_unique<CPortableFile>(mount, path);
    }
    if (path.empty())
    {
        return nullptr;
    }
    if (mount.empty())
    {
        return std::make_unique<CLocalFile>(platform::fs::PathFromWide(path));
    }
    const std::size_t start = path.find_first_not_of(u'/');
    return std::make_unique<CLocalFile>(
        platform::fs::PathFromWide(mount) /
        platform::fs::PathFromWide(start == std::u16string::npos ? u"" : path.substr(start)));
}

std::uintptr_t FirstHandle()
{
    return (std::uintptr_t{0xC6} << 40) + 4;
}
} // namespace Cardsift

namespace
{
// TagLib's lengths and rates wrap for a file that claims too much; such a
// value reads as unknown.
INT Known(long long value)
{
    return value >= 0 && value <= std::numeric_limits<INT>::max() ? static_cast<INT>(value) : 0;
}

std::u16string Wide(const TagLib::String& text)
{
    return platform::base::Utf8ToUtf16(text.to8Bit(true));
}

// Only files of the file system are read by TagLib; device objects give a null reference.
TagLib::FileRef Open(const Cardsift::CFile& file)
{
    const std::filesystem::path location = file.Location();
    if (location.empty())
    {
        return TagLib::FileRef();
    }
    return TagLib::FileRef(location.c_str(), true, TagLib::AudioProperties::Fast);
}
} // namespace

CORVANA_EXPORT INT NCardsift_GetMetadata(NCARDSIFT_HANDLE handle, const WCHAR*,
                                         MetadataRecord* record)
{
    return Cardsift::WithFile(
        "NCardsift_GetMetadata", handle,
        [&](const Cardsift::CFile& opened)
        {
            if (record == nullptr)
            {
                return -1;
            }
            TagLib::FileRef file = Open(opened);
            if (file.isNull() || file.tag() == nullptr)
            {
                return -1;
            }
            const TagLib::Tag* tag = file.tag();
            platform::base::CopyToBuffer(record->title, 260, Wide(tag->title()));
            platform::base::CopyToBuffer(record->artist, 260, Wide(tag->artist()));
            platform::base::CopyToBuffer(record->album, 260, Wide(tag->album()));
            platform::base::CopyToBuffer(record->genre, 64, Wide(tag->genre()));
            record->productYear = static_cast<INT>(tag->year());
            record->trackNumber = static_cast<INT>(tag->track());
            if (const TagLib::AudioProperties* audio = file.audioProperties())
            {
                record->duration = Known(audio->lengthInSeconds());
                record->durationPrecise = Known(audio->lengthInMilliseconds()) / 1000.0;
            }
            record->mediaType = 2;
            record->version = MEDIA_RECORD_VERSION;
            return 0;
        });
}

CORVANA_EXPORT INT NCardsift_GetStreamInfo(NCARDSIFT_HANDLE handle, const WCHAR*,
                                           GeneralStreamInfo* general, ImageStreamInfo*,
                                           AudioStreamInfo* audio, VideoStreamInfo*)
{
    return Cardsift::WithFile("NCardsift_GetStreamInfo", handle,
                              [&](const Cardsift::CFile& opened)
                              {
                                  if (general == nullptr || audio == nullptr)
                                  {
                                      return -1;
                                  }
                                  TagLib::FileRef file = Open(opened);
                                  const TagLib::AudioProperties* properties =
                                      file.isNull() ? nullptr : file.audioProperties();
                                  if (properties == nullptr)
                                  {
                                      return -1;
                                  }
                                  general->version = MEDIA_RECORD_VERSION;
                                  general->audioStreamCount = 1;
                                  general->totalBitRate = Known(properties->bitrate() * 1000LL);
                                  general->duration = Known(properties->lengthInSeconds());
                                  general->durationPrecise =
                                      Known(properties->lengthInMilliseconds()) / 1000.0;
                                  audio->version = MEDIA_RECORD_VERSION;
                                  audio->duration = general->duration;
                                  audio->durationPrecise = general->durationPrecise;
                                  audio->numberOfChannels = properties->channels();
                                  audio->sampleRate = properties->sampleRate();
                                  audio->bitRate = general->totalBitRate;
                                  platform::base::CopyToBuffer(audio->streamType, 16, u"AUDIO");
                                  return 0;
                              });
}

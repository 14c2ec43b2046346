// The library's handler and MIME-type dictionary, and its exports.

#include "outside/HalMetaData/HalMetaData.h"
#include "outside/HalMetaData/HalReader.h"
#include "outside/HalMetaData/HalStreams.h"
#include "outside/HalMetaData/HalTags.h"
#include "outside/HalMetaData/TextReceiver.h"
#include "platform/base/case.h"
#include "platform/base/export.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"

#include <cstring>
#include <new>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tbytevectorstream.h>
#include <unistd.h>

namespace HalMetaData
{
namespace
{
// A file's bytes in memory under the file's own name, so TagLib knows the
// kind by its extension.
class CNamedBytes : public TagLib::ByteVectorStream
{
public:
    CNamedBytes(const TagLib::ByteVector& data, std::string name)
        : TagLib::ByteVectorStream(data), m_strName(std::move(name))
    {
    }
    TagLib::FileName name() const override { return m_strName.c_str(); }

private:
    std::string m_strName;
};

bool IsOn(IPropertyContainer* options, const WCHAR* key)
{
    CTextReceiver value;
    return SUCCEEDED(options->GetString(key, &value)) &&
           platform::base::EqualsAsciiNoCase(value.m_text, u"on");
}

// Reads and writes files. Writing to a path replaces the file whole through
// a temporary file (a crash leaves the old file or the new one), refuses a
// file the user may not write, and never touches a file whose tags it
// cannot parse. Writing to a stream is not offered: tags can grow the file,
// which a stream opened for writing cannot do safely.
class CMetaDataHandler final : public IMetaDataHandler
{
public:
    HRESULT ReadMetaData(INT, IStream* stream, IMetaDataContainer* metadata) override
    {
        try
        {
            return ReadMedia(stream, metadata, m_options);
        }
        catch (const std::exception&)
        {
            return E_FAIL;
        }
    }

    HRESULT WriteMetaData(IStream*, IMetaDataContainer*) override { return E_NOTIMPL; }

    HRESULT WriteMetaDataToFile(const WCHAR* path, IMetaDataContainer* metadata) override
    {
        if (path == nullptr || path[0] == 0 || metadata == nullptr)
        {
            return E_INVALIDARG;
        }
        try
        {
            return WriteFile(platform::fs::PathFromWide(path), metadata);
        }
        catch (const std::exception&)
        {
            return E_FAIL;
        }
    }

    HRESULT SetOptions(IPropertyContainer* options) override
    {
        if (options == nullptr)
        {
            return E_INVALIDARG;
        }
        m_options.thorough = IsOn(options, kThoroughExtraction);
        return S_OK;
    }

private:
    static HRESULT WriteFile(const std::filesystem::path& file, IMetaDataContainer* metadata)
    {
        // A file without any write permission is read-only to its user, even
        // to one the system would let write it.
        struct stat info
        {
        };
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        {
            return E_FAIL;
        }
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(file.c_str(), W_OK) != 0)
        {
            return E_ACCESSDENIED;
        }
        const std::optional<std::string> content = platform::fs::ReadFileContent(file);
        if (!content || content->empty())
        {
            return E_FAIL;
        }
        CNamedBytes bytes(
            TagLib::ByteVector(content->data(), static_cast<unsigned int>(content->size())),
            file.string());
        // A file whose media cannot be found (cut short, or no media at all)
        // is not written, even when a tag can be read from its start.
        TagLib::FileRef tags(&bytes, true, TagLib::AudioProperties::Fast);
        if (tags.isNull() || !tags.file()->isValid() || tags.audioProperties() == nullptr ||
            tags.audioProperties()->sampleRate() <= 0)
        {
            return E_FAIL;
        }
        IPropertyContainer* general = nullptr;
        if (FAILED(metadata->GetGeneral(&general)))
        {
            return E_FAIL;
        }
        WriteTags(tags.file(), general);
        general->Release();
        if (!tags.save())
        {
            return E_FAIL;
        }
        const TagLib::ByteVector* written = bytes.data();
        return platform::fs::WriteFileAtomically(file,
                                                 std::string_view(written->data(), written->size()))
                   ? S_OK
                   : E_FAIL;
    }

    ReadOptions m_options;
};

class CMimeTypeResult final : public IMimeTypeResult
{
public:
    explicit CMimeTypeResult(const char16_t* type) : m_type(type == nullptr ? u"" : type) {}
    BOOL HasAnswer() override { return m_type.empty() ? FALSE : TRUE; }
    const WCHAR* GetMimeType(INT index) override
    {
        return index == 0 && !m_type.empty() ? m_type.c_str() : nullptr;
    }
    void Delete(INT) override { delete this; }

private:
    ~CMimeTypeResult() = default;
    std::u16string m_type;
};

struct KnownType
{
    const char* magic;
    std::size_t length;
    const char16_t* extension;
    const char16_t* mimeType;
};

constexpr KnownType kKnownTypes[] = {
    {"\xFF\xD8\xFF", 3, u".jpg", u"image/jpeg"},
    {nullptr, 0, u".jpeg", u"image/jpeg"},
    {"\x89PNG", 4, u".png", u"image/png"},
    {"GIF8", 4, u".gif", u"image/gif"},
    {"BM", 2, u".bmp", u"image/bmp"},
    {"II*\0", 4, u".tif", u"image/tiff"},
    {"MM\0*", 4, u".tiff", u"image/tiff"},
};

class CMimeTypeDictionary : public IMimeTypeDictionary
{
public:
    IMimeTypeResult* IdentifyStream(IStream* stream) override
    {
        const char16_t* found = nullptr;
        if (stream != nullptr)
        {
            const std::vector<unsigned char> head = ReadHead(stream, 8);
            for (const KnownType& type : kKnownTypes)
            {
                if (type.magic != nullptr && head.size() >= type.length &&
                    std::memcmp(head.data(), type.magic, type.length) == 0)
                {
                    found = type.mimeType;
                    break;
                }
            }
        }
        return new (std::nothrow) CMimeTypeResult(found);
    }

    IMimeTypeResult* IdentifyExtension(const WCHAR* extension) override
    {
        const char16_t* found = nullptr;
        for (const KnownType& type : kKnownTypes)
        {
            if (extension != nullptr &&
                platform::base::EqualsAsciiNoCase(extension, type.extension))
            {
                found = type.mimeType;
                break;
            }
        }
        return new (std::nothrow) CMimeTypeResult(found);
    }
};
} // namespace
} // namespace HalMetaData

CORVANA_EXPORT HalMetaData::IMetaDataHandler* GetMetaDataHandler2()
{
    return platform::logging::GuardExport(
        "GetMetaDataHandler2", static_cast<HalMetaData::IMetaDataHandler*>(nullptr),
        []() -> HalMetaData::IMetaDataHandler* { return new HalMetaData::CMetaDataHandler(); });
}

CORVANA_EXPORT void ReleaseMetaDataHandler2(HalMetaData::IMetaDataHandler* handler)
{
    platform::logging::GuardExport(
        "ReleaseMetaDataHandler2",
        [&] { delete static_cast<HalMetaData::CMetaDataHandler*>(handler); });
}

CORVANA_EXPORT HalMetaData::IMimeTypeDictionary* GetMimeTypeDictionary()
{
    return platform::logging::GuardExport("GetMimeTypeDictionary",
                                          static_cast<HalMetaData::IMimeTypeDictionary*>(nullptr),
                                          []() -> HalMetaData::IMimeTypeDictionary*
                                          {
                                              static HalMetaData::CMimeTypeDictionary dictionary;
                                              return &dictionary;
                                          });
}

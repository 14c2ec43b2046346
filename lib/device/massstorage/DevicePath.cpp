#include "lib/device/massstorage/DevicePath.h"

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/device/mount_table.h"

#include <sys/stat.h>

namespace Bulkvault
{
namespace
{
bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

constexpr char16_t kEscapeBase = 0xDC00; // + the byte, for bytes 0x80 to 0xFF

// The length of the valid UTF-8 sequence at the start of `text` and its code
// point; 0 when the bytes there are not valid UTF-8 (overlong, surrogate,
// beyond U+10FFFF or cut short).
std::size_t DecodeUtf8(std::string_view text, char32_t& point)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > text.size())
    {
        return 0;
    }
    point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((byte(i) & 0xC0) != 0x80)
        {
            return 0;
        }
        point = point << 6 | (byte(i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    {
        return 0;
    }
    return length;
}

void AppendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80)
    {
        out += static_cast<char>(point);
        return;
    }
    const int length = point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    const unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(leads[length] | (point >> (6 * (length - 1))));
    for (int i = length - 2; i >= 0; --i)
    {
        out += static_cast<char>(0x80 | ((point >> (6 * i)) & 0x3F));
    }
}
} // namespace

std::u16string WideName(std::string_view native)
{
    std::u16string out;
    out.reserve(native.size());
    while (!native.empty())
    {
        char32_t point = 0;
        const std::size_t length = DecodeUtf8(native, point);
        if (length == 0)
        {
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(native[0]));
            native.remove_prefix(1);
            continue;
        }
        if (point >= 0x10000)
        {
            out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t>(point);
        }
        native.remove_prefix(length);
    }
    return out;
}

std::string NativeName(std::u16string_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
    {
        const char16_t unit = wide[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF)
        {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        }
        else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF)
        {
            out += static_cast<char>(unit - kEscapeBase);
        }
        else
        {
            // Another lone surrogate names no file here; it becomes U+FFFD.
            AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : char32_t(unit));
        }
    }
    return out;
}

std::optional<std::filesystem::path> NativePath(std::u16string_view path)
{
    const auto native = platform::device::ToNativePath(NativeName(path));
    if (!native)
    {
        return std::nullopt;
    }
    return std::filesystem::path(*native);
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name)
{
    const bool windowsForm =
        platform::device::ParseDriveLetter(platform::base::Utf16ToUtf8(folder.substr(0, 3)))
            .has_value() ||
        (folder.find(u'\\') != std::u16string_view::npos &&
         folder.find(u'/') == std::u16string_view::npos);
    std::u16string out(folder);
    if (out.empty() || !IsSeparator(out.back()))
    {
        out += windowsForm ? u'\\' : u'/';
    }
    return out + std::u16string(name);
}

std::u16string FolderPart(std::u16string_view path)
{
    const std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, cut));
}

std::u16string NamePart(std::u16string_view path)
{
    const std::size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

bool VolumeAnswers(std::u16string_view path)
{
    std::string drive = NativeName(path);
    if (!platform::device::ParseDriveLetter(drive.substr(0, 3)))
    {
        drive = platform::device::ToDrivePath(drive);
    }
    const auto letter = platform::device::ParseDriveLetter(drive.substr(0, 3));
    return !letter || platform::device::GetVolumeInformation(*letter).has_value();
}

bool IsFolderPath(std::u16string_view path)
{
    const auto native = NativePath(path);
    struct stat info;
    return native && stat(native->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFilePath(std::u16string_view path)
{
    const auto native = NativePath(path);
    struct stat info;
    return native && stat(native->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void CopyField(WCHAR* field, std::size_t count, std::u16string_view text)
{
    platform::base::CopyToBuffer(field, count, text);
}
} // namespace Bulkvault

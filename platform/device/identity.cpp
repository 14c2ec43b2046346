/*
 * Composes Windows-style device ids and interface paths from plain texts and numbers, and reads
 * ids, USB numbers and drive letters back out of such text. A device id is made first; the USB
 * interface, volume and path builders take a finished id and rework its backslash-separated parts.
 * Parsing a path turns it back into an id, though its first two parts stay lower-cased. The
 * functions share no mutable state, and the parsers answer malformed text with nullopt.
 */
#include "platform/device/identity.h"

#include "platform/base/case.h"

#include <cstdio>

namespace platform::device
{
namespace
{
constexpr std::string_view kPathPrefix = "\\\\?\\";

// Vendor, model and revision texts as they stand in a disk's hardware id.
std::string IdPart(std::string_view text, std::size_t limit)
{
    // The cut to the limit comes before the trimming, so padding inside the limit goes too: "My
    // Disk " becomes "My_Disk". A text of blanks alone ends up empty.
    std::string out;
    for (char c : text.substr(0, limit))
    {
        const bool plain = static_cast<unsigned char>(c) > 0x20 &&
                           static_cast<unsigned char>(c) < 0x7F && c != '\\' && c != '#' &&
                           c != '&' && c != ',';
        out += plain ? c : '_';
    }
    while (!out.empty() && out.back() == '_')
    {
        out.pop_back();
    }
    return out;
}

// A serial that can stand as the instance part of an id.
bool UsableSerial(std::string_view serial)
{
    if (serial.empty())
    {
        return false;
    }
    for (char c : serial)
    {
        // "&" is refused because the location form that replaces a missing serial contains it, so
        // a reported serial can't be mistaken for a location.
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == '#' || c == '&' || c == '/')
        {
            return false;
        }
    }
    return true;
}

// Reads exactly the given number of hex digits after the first occurrence of tag, which must be
// upper case because the text is upper-cased before the search. "vid_1234" with four digits runs
// through 1, 18 and 291 to 4660 (0x1234). Too few digits or a non-hex one gives nullopt.
std::optional<unsigned> HexField(std::string_view text, std::string_view tag, std::size_t digits)
{
    const std::string upper = base::ToUpperAscii(text);
    const std::size_t at = upper.find(tag);
    if (at == std::string::npos || at + tag.size() + digits > upper.size())
    {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < digits; ++i)
    {
        const char c = upper[at + tag.size() + i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
        {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}
} // namespace

std::string MakeInterfacePath(std::string_view instanceId, std::string_view classGuid)
{
    std::string path(kPathPrefix);
    int part = 0;
    std::string piece;
    auto flush = [&](bool last)
    {
        // Only parts 0 and 1 are lower-cased; the instance part keeps its case, so a serial
        // survives the trip through a path.
        path += part < 2 ? base::ToLowerAscii(piece) : piece;
        if (!last)
        {
            path += '#';
        }
        piece.clear();
        ++part;
    };
    for (char c : instanceId)
    {
        if (c == '\\')
        {
            flush(false);
        }
        else
        {
            piece += c;
        }
    }
    flush(true);
    path += '#';
    path += base::ToLowerAscii(classGuid);
    return path;
}

std::optional<InterfacePathParts> ParseInterfacePath(std::string_view path)
{
    // 40 is the shortest possible remainder: one id character, "#" and a 38-character GUID with
    // its braces.
    if (path.size() < kPathPrefix.size() + 40 || path.substr(0, kPathPrefix.size()) != kPathPrefix)
    {
        return std::nullopt;
    }
    const std::size_t guidAt = path.rfind("#{");
    if (guidAt == std::string_view::npos || guidAt <= kPathPrefix.size() ||
        path.size() - guidAt - 1 != 38 || path.back() != '}')
    {
        return std::nullopt;
    }
    std::string id(path.substr(kPathPrefix.size(), guidAt - kPathPrefix.size()));
    // Only the first two "#" become backslashes. Later ones belong to the instance part, as in a
    // volume id that embeds its disk's id.
    for (int separators = 0, i = 0; i < static_cast<int>(id.size()) && separators < 2; ++i)
    {
        if (id[i] == '#')
        {
            id[i] = '\\';
            ++separators;
        }
    }
    return InterfacePathParts{id, base::ToUpperAscii(path.substr(guidAt + 1))};
}

std::optional<UsbIds> ParseUsbIds(std::string_view text)
{
    const auto vid = HexField(text, "VID_", 4);
    const auto pid = HexField(text, "PID_", 4);
    if (!vid || !pid)
    {
        return std::nullopt;
    }
    UsbIds ids{static_cast<std::uint16_t>(*vid), static_cast<std::uint16_t>(*pid), -1};
    // The leading "&" keeps an "MI_" at the start of a serial from being read as an interface
    // number. Without the field, interfaceNumber stays -1.
    if (const auto mi = HexField(text, "&MI_", 2))
    {
        ids.interfaceNumber = static_cast<int>(*mi);
    }
    return ids;
}

std::string UsbDeviceInstanceId(std::uint16_t vendorId, std::uint16_t productId,
                                std::string_view serial, int bus, std::string_view portPath)
{
    char head[32];
    std::snprintf(head, sizeof head, "USB\\VID_%04X&PID_%04X\\", vendorId, productId);
    if (UsableSerial(serial))
    {
        return head + std::string(serial);
    }
    // Without a usable serial the id names the place instead: bus 3, port path "1.4" gives
    // "1&3&1&4", so it changes when the device is plugged in elsewhere.
    std::string location = "1&" + std::to_string(bus) + "&";
    for (char c : portPath)
    {
        location += c == '.' ? '&' : c;
    }
    return head + location;
}

// Splits the device id at its last backslash and puts the number into both halves in hex:
// interface 10 of "USB\VID_1234&PID_5678\ABC" becomes "USB\VID_1234&PID_5678&MI_0A\ABC&000A". The
// masks bound the digits, so the small buffers suffice.
std::string UsbInterfaceInstanceId(std::string_view deviceInstanceId, int interfaceNumber)
{
    const std::size_t tail = deviceInstanceId.rfind('\\');
    const std::string_view hardware = deviceInstanceId.substr(0, tail);
    const std::string_view instance =
        tail == std::string_view::npos ? "" : deviceInstanceId.substr(tail + 1);
    char mi[16];
    std::snprintf(mi, sizeof mi, "&MI_%02X\\", interfaceNumber & 0xFF);
    char number[8];
    std::snprintf(number, sizeof number, "&%04X", interfaceNumber & 0xFFFF);
    return std::string(hardware) + mi + std::string(instance) + number;
}

std::string UsbDiskInstanceId(std::string_view vendor, std::string_view model,
                              std::string_view revision, std::string_view serial, int lun)
{
    // The LUN at the end keeps apart several units that share one serial.
    return "USBSTOR\\DISK&VEN_" + IdPart(vendor, 8) + "&PROD_" + IdPart(model, 16) + "&REV_" +
           IdPart(revision, 4) + "\\" + std::string(serial) + "&" + std::to_string(lun);
}

std::string OtherDiskInstanceId(std::string_view vendor, std::string_view model,
                                std::string_view kernelName)
{
    return "SCSI\\DISK&VEN_" + IdPart(vendor, 8) + "&PROD_" + IdPart(model, 16) + "\\" +
           std::string(kernelName);
}

std::string VolumeInstanceId(std::string_view diskInstanceId, int partition)
{
    std::string id = "STORAGE\\VOLUME\\_??_";
    // Turning the disk id's backslashes into "#" keeps it within the third part of the volume id.
    // Partition 0 or below stands for a file system on the whole disk and adds no suffix.
    for (char c : diskInstanceId)
    {
        id += c == '\\' ? '#' : c;
    }
    if (partition > 0)
    {
        id += "#PARTITION" + std::to_string(partition);
    }
    return id;
}

std::string KernelInstanceId(std::string_view subsystem, std::string_view kernelName)
{
    return base::ToUpperAscii(subsystem) + "\\" + std::string(kernelName);
}

std::string HostControllerInstanceId(std::string_view busName)
{
    return "PCI\\" + base::ToUpperAscii(busName);
}

std::string DriveRoot(char letter)
{
    return std::string{static_cast<char>(letter & ~0x20), ':', '\\'};
}

std::optional<char> ParseDriveLetter(std::string_view path)
{
    if (path.size() < 2 || path[1] != ':')
    {
        return std::nullopt;
    }
    // Clearing bit 0x20 upper-cases an ASCII letter ('e' 0x65 to 'E' 0x45); the range check after
    // it rejects whatever wasn't a letter. "E:a.mp3" is refused too, since a slash must follow the
    // colon.
    const char letter = static_cast<char>(path[0] & ~0x20);
    if (letter < 'A' || letter > 'Z' || (path.size() > 2 && path[2] != '\\' && path[2] != '/'))
    {
        return std::nullopt;
    }
    return letter;
}
} // namespace platform::device

/*
 * Answers questions from the routing table: whether a phone may be updated and how large the
 * dialogs are. IsDeviceSupported loads the file once for its exclusion text and device rules, then
 * matches lower-cased texts, while the size query reads one value through ReadRoutingValue and
 * turns it into a number. Nothing is kept between calls.
 */
#include "update/engine/RoutingTable.h"

#include "platform/base/case.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/FWLXMLDocument.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace Firmlift
{
namespace
{
struct SupportedDevice
{
    std::string pid;
    std::string pdesc;
};
} // namespace

std::filesystem::path GetRoutingTablePath()
{
    return EngineFolder() / "RoutingTable.xml";
}

std::string ReadRoutingValue(const std::string& expression)
{
    CFWLXMLDocument document;
    std::string text;
    if (!document.Load(GetRoutingTablePath().string()) ||
        !document.GetNodeText(expression, nullptr, &text))
    {
        return {};
    }
    return text;
}

bool IsDeviceSupported(const char* first, const char* second)
{
    if (!first || !second)
    {
        return false;
    }
    const std::string phone = platform::base::ToLowerAscii(std::string(first));
    const std::string description = platform::base::ToLowerAscii(std::string(second));
    CFWLXMLDocument document;
    if (!document.Load(GetRoutingTablePath().string()))
    {
        return false;
    }
    std::string exclusion;
    if (!document.GetNodeText("/CONFIG/EXCLUSION_LIST", nullptr, &exclusion))
    {
        exclusion.clear();
    }
    exclusion = platform::base::ToLowerAscii(exclusion);
    std::vector<SupportedDevice> devices;
    const int count = document.SelectNodes("CONFIG/SUPPORT_LIST/device");
    for (int i = 0; i < count; ++i)
    {
        SupportedDevice device;
        if (!document.GetAttribute(i, "pid", &device.pid))
        {
            device.pid.clear();
        }
        if (!document.GetAttribute(i, "pdesc", &device.pdesc))
        {
            device.pdesc.clear();
        }
        devices.push_back(
            {platform::base::ToLowerAscii(device.pid), platform::base::ToLowerAscii(device.pdesc)});
    }
    // The exclusion list goes before every rule. The phone's whole text has to occur in it; an
    // empty phone text occurs in any string, so it is refused here.
    if (exclusion.find(phone) != std::string::npos)
    {
        return false;
    }
    for (const SupportedDevice& device : devices)
    {
        // Both texts match by substring: a rule with pid "ab" and pdesc "*" accepts a phone "xab1"
        // with any description. A missing attribute was read as empty, and an empty text matches
        // everything.
        if (phone.find(device.pid) != std::string::npos &&
            (device.pdesc == "*" || description.find(device.pdesc) != std::string::npos))
        {
            return true;
        }
    }
    return false;
}

bool GetDialogSizeConfig(const std::string& element, const std::string& key, int* out)
{
    const std::string text =
        ReadRoutingValue("/CONFIG/DialogSizeConfig/Windows/non_XP/" + element + "/" + key);
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n')
    {
        ++start;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // Text after the digits is ignored, so "640px" gives 640. An empty text, a text without
    // leading digits or a value beyond int fails and leaves the output untouched.
    if (end == start || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}
} // namespace Firmlift

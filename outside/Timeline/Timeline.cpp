/*
 * Turns the XML text of a timeline into a list of entries, checking as it goes. ReadFile loads the
 * bytes and passes them to Parse, which calls Read; Read walks the root's children and builds an
 * entry from each by its element name. A check that fails throws a Refusal, and Parse turns it
 * into an empty result with the reason. The helpers can therefore return plain values, and a
 * half-read timeline never reaches the caller.
 */
#include "outside/Timeline/Timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <tinyxml2.h>

namespace timeline
{
namespace
{
// Longer times would not fit a count of milliseconds.
constexpr double kLongestTime = 1e9;

// A failure with its reason.
struct Refusal
{
    std::string reason;
};

std::string Where(const tinyxml2::XMLElement& element)
{
    return "<" + std::string(element.Name()) + "> on line " + std::to_string(element.GetLineNum());
}

// Seconds as a plain decimal number, 0 or more.
double Seconds(const tinyxml2::XMLElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    if (text == nullptr)
    {
        throw Refusal{Where(element) + " has no \"" + name + "\""};
    }
    double value = 0.0;
    const char* end = text + std::strlen(text);
    // The fixed format takes no exponent, so "1e3" stops at the "e" and "2s" at the "s", and stop
    // != end refuses both. "inf" and "-1" do parse, which is why the value itself is checked too.
    const auto [stop, error] = std::from_chars(text, end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0.0 ||
        value >= kLongestTime)
    {
        throw Refusal{Where(element) + ": \"" + name + "\" is no time in seconds: " + text};
    }
    return value;
}

std::filesystem::path Source(const tinyxml2::XMLElement& element)
{
    const char* text = element.Attribute("source");
    if (text == nullptr || *text == 0)
    {
        throw Refusal{Where(element) + " has no \"source\""};
    }
    // The char8_t cast makes the path read the bytes as UTF-8, whatever the narrow encoding is.
    std::filesystem::path source(reinterpret_cast<const char8_t*>(text));
    if (!source.is_absolute())
    {
        throw Refusal{Where(element) + ": the source is no absolute path: " + text};
    }
    return source;
}

// Every attribute of the element is one of `known`: a misspelt one would
// otherwise change the render unseen.
void OnlyAttributes(const tinyxml2::XMLElement& element,
                    std::initializer_list<std::string_view> known)
{
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next())
    {
        if (std::find(known.begin(), known.end(), attribute->Name()) == known.end())
        {
            throw Refusal{Where(element) + " has an unknown attribute \"" +
                          std::string(attribute->Name()) + "\""};
        }
    }
}

Entry ClipOf(const tinyxml2::XMLElement& element)
{
    // Comes before the attributes are read, so a misspelt "out" is reported as unknown rather than
    // as missing.
    OnlyAttributes(element, {"source", "in", "out"});
    Entry entry{EntryKind::Clip, Source(element), Seconds(element, "in"), 0.0};
    const double out = Seconds(element, "out");
    // Equal points are refused too, which keeps the length positive: in 12.5 and out 20 give 7.5.
    if (out <= entry.start)
    {
        throw Refusal{Where(element) + ": the out point is not after the in point"};
    }
    entry.length = out - entry.start;
    return entry;
}

Entry PictureOf(const tinyxml2::XMLElement& element)
{
    OnlyAttributes(element, {"source", "duration"});
    Entry entry{EntryKind::Picture, Source(element), 0.0, Seconds(element, "duration")};
    // Seconds has already refused negative values, so only 0 is caught here.
    if (entry.length <= 0.0)
    {
        throw Refusal{Where(element) + ": the duration is 0"};
    }
    return entry;
}

Timeline Read(std::string_view bytes)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
    {
        throw Refusal{std::string("no XML: ") + document.ErrorStr()};
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Name(), "timeline") != 0)
    {
        throw Refusal{"the root element is not <timeline>"};
    }
    OnlyAttributes(*root, {});
    Timeline result;
    // Visits elements only; comments and text between the entries are passed over.
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        if (std::strcmp(child->Name(), "clip") == 0)
        {
            result.entries.push_back(ClipOf(*child));
        }
        else if (std::strcmp(child->Name(), "picture") == 0)
        {
            result.entries.push_back(PictureOf(*child));
        }
        else
        {
            throw Refusal{Where(*child) + " is no entry of a timeline"};
        }
    }
    if (result.entries.empty())
    {
        throw Refusal{"the timeline has no entries"};
    }
    return result;
}
} // namespace

double Timeline::Duration() const
{
    // The start value must be 0.0: accumulate sums in its type, and an int 0 would cut off the
    // fractions at each step.
    return std::accumulate(entries.begin(), entries.end(), 0.0,
                           [](double sum, const Entry& entry) { return sum + entry.length; });
}

std::optional<Timeline> Parse(std::string_view bytes, std::string* error)
{
    try
    {
        // Only a Refusal is caught below; other exceptions, such as running out of memory, pass on
        // to the caller.
        return Read(bytes);
    }
    catch (const Refusal& refusal)
    {
        if (error != nullptr)
        {
            *error = refusal.reason;
        }
        return std::nullopt;
    }
}

std::optional<Timeline> ReadFile(const std::filesystem::path& file, std::string* error)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open gives no bytes, and without this test it would be reported as bad
    // XML. An empty file that does open goes on to Parse and is refused there.
    if (!in.is_open() || in.bad())
    {
        if (error != nullptr)
        {
            *error = "the file cannot be read: " + file.string();
        }
        return std::nullopt;
    }
    return Parse(bytes, error);
}
} // namespace timeline

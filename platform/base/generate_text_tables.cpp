// Writes the tables of case mapping and of Windows time zone names that the
// base module compiles in, taken from ICU at build time, so that a process
// of the suite never loads ICU (a few megabytes and tens of milliseconds at
// start) for what are two small lookups.
//
//   generate_text_tables <case table> <zone table>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/uenum.h>
#include <unicode/uversion.h>
#include <utility>
#include <vector>

namespace
{
std::string Ascii(const UChar* text, int32_t length)
{
    std::string out;
    for (int32_t i = 0; i < length; ++i)
    {
        if (text[i] > 0x7E)
        {
            return {}; // zone names are ASCII; anything else is not a name we can look up
        }
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

template <typename Map>
void WriteCaseTable(std::ofstream& out, const char* name, Map map)
{
    out << "constexpr CaseMapping " << name << "[] = {\n";
    char line[32];
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp)
    {
        const UChar32 mapped = map(cp);
        if (mapped != cp)
        {
            std::snprintf(line, sizeof(line), "    {0x%X, 0x%X},\n", static_cast<unsigned>(cp),
                          static_cast<unsigned>(mapped));
            out << line;
        }
    }
    out << "};\n";
}

bool WriteCaseTables(const char* path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "// Simple case mappings of ICU " U_ICU_VERSION ", by code point; generated.\n";
    WriteCaseTable(out, "kLowerMappings", u_tolower);
    WriteCaseTable(out, "kUpperMappings", u_toupper);
    WriteCaseTable(out, "kFoldMappings",
                   [](UChar32 cp) { return u_foldCase(cp, U_FOLD_CASE_DEFAULT); });
    return static_cast<bool>(out);
}

// Every zone name ICU knows (aliases included) with the Windows name of the
// zone it stands for, where there is one.
std::vector<std::pair<std::string, std::string>> WindowsZoneNames()
{
    std::vector<std::pair<std::string, std::string>> names;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* zones =
        ucal_openTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, &status);
    if (U_FAILURE(status))
    {
        return names;
    }
    int32_t length = 0;
    while (const UChar* zone = uenum_unext(zones, &length, &status))
    {
        UErrorCode zoneStatus = U_ZERO_ERROR;
        UChar canonical[128];
        const int32_t canonicalLength =
            ucal_getCanonicalTimeZoneID(zone, length, canonical, 128, nullptr, &zoneStatus);
        if (U_FAILURE(zoneStatus))
        {
            continue;
        }
        UChar windows[128];
        const int32_t windowsLength =
            ucal_getWindowsTimeZoneID(canonical, canonicalLength, windows, 128, &zoneStatus);
        std::string name = Ascii(zone, length);
        std::string windowsName = Ascii(windows, windowsLength);
        if (U_SUCCESS(zoneStatus) && windowsLength > 0 && !name.empty() && !windowsName.empty())
        {
            names.emplace_back(std::move(name), std::move(windowsName));
        }
    }
    uenum_close(zones);
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteZoneTable(const char* path)
{
    const auto names = WindowsZoneNames();
    if (names.empty())
    {
        std::fprintf(stderr, "ICU lists no time zones with Windows names\n");
        return false;
    }
    std::size_t zoneSize = 0;
    std::size_t windowsSize = 0;
    for (const auto& [zone, windows] : names)
    {
        zoneSize = std::max(zoneSize, zone.size() + 1);
        windowsSize = std::max(windowsSize, windows.size() + 1);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "// The Windows name of every zone ICU " U_ICU_VERSION
           " knows by name, sorted; generated.\n"
        << "struct ZoneName\n{\n    char zone[" << zoneSize << "];\n    char windows["
        << windowsSize << "];\n};\n"
        << "constexpr ZoneName kZoneNames[] = {\n";
    for (const auto& [zone, windows] : names)
    {
        out << "    {\"" << zone << "\", \"" << windows << "\"},\n";
    }
    out << "};\n";
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <case table> <zone table>\n", argv[0]);
        return 2;
    }
    const bool written = WriteCaseTables(argv[1]) && WriteZoneTable(argv[2]);
    u_cleanup();
    return written ? 0 : 1;
}

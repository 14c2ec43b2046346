// Makes a string module (a resource file of texts by id) from a text table:
//   compile_strings <table.strings> <Wordhoard.nls>
// Lines are "id<TAB>text"; empty lines and lines starting with '#' are
// skipped. A malformed line or a repeated id stops the build.

#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/module/resource_file.h"

#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace
{
// Appends to out without clearing it, so a failed call leaves the part decoded so far. The bytes
// of a multi-byte UTF-8 character are copied as they are: none of them can equal a backslash.
bool Unescape(std::string_view text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            out += text[i];
            continue;
        }
        // Steps onto the letter after the backslash; a text ending in a lone backslash has no such
        // letter and is refused.
        if (++i == text.size())
        {
            return false;
        }
        switch (text[i])
        {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: compile_strings <table.strings> <output>\n");
        return 2;
    }
    auto source = platform::fs::ReadFileContent(argv[1]);
    if (!source)
    {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    std::vector<platform::module::ResourceEntry> entries;
    std::set<UINT> seen;
    std::istringstream lines(*source);
    std::string line;
    // The step runs on skipped lines too, so number matches the line an editor shows.
    for (int number = 1; std::getline(lines, line); ++number)
    {
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        std::size_t tab = line.find('\t');
        UINT id = 0;
        // The digits must reach right up to the tab: for "12x<TAB>Hi" parsing stops at the x, end
        // differs from the tab's position and the line is refused.
        auto [end, error] =
            std::from_chars(line.data(), line.data() + (tab == std::string::npos ? 0 : tab), id);
        std::string text;
        auto utf16 = tab == std::string::npos
                         ? std::nullopt
                         : platform::base::Utf8ToUtf16Strict(line.substr(tab + 1));
        // The id is recorded last, after the other checks have passed. utf16 serves as a check on
        // the raw text; the stored text is converted again below, once its escapes are resolved.
        if (tab == std::string::npos || error != std::errc() || end != line.data() + tab ||
            !Unescape(line.substr(tab + 1), text) || !utf16 || !seen.insert(id).second)
        {
            std::fprintf(stderr, "%s:%d: malformed or repeated entry\n", argv[1], number);
            return 1;
        }
        entries.push_back(
            {platform::module::RESOURCE_TYPE_STRING, id,
             platform::module::StringResourceData(platform::base::Utf8ToUtf16(text))});
    }
    // Reached after the whole table has passed, so a bad line ends the run before the output is
    // touched.
    if (!platform::module::WriteResourceFile(argv[2], entries))
    {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}

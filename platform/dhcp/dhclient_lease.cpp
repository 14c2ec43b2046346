/*
 * Finds an interface's DHCP server in the lease files that ISC dhclient leaves in a folder. The
 * matching files are ordered by write time, each is split into statements, the statements of its
 * lease blocks become records, and the records are filtered by interface and expiry. A later match
 * replaces an earlier one, so the last current lease in that order is the result. A missing folder
 * or an unreadable file yields no leases rather than an error.
 */
#include "platform/dhcp/dhcp_lease.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace platform::dhcp
{
namespace
{
// One statement of a lease file: its words, a quoted word without its
// quotes; "{" and "}" are statements of their own.
using Statement = std::vector<std::string>;

// The file's statements, split at ";" and the braces outside quotes.
std::vector<Statement> Statements(std::istream& in)
{
    std::vector<Statement> statements;
    Statement current;
    std::string word;
    bool quoted = false;
    // Keeps a quoted empty word: `option x "";` has three words, and without this flag it would
    // have two.
    bool hadQuote = false;
    const auto endWord = [&]
    {
        if (!word.empty() || hadQuote)
        {
            current.push_back(word);
        }
        word.clear();
        hadQuote = false;
    };
    const auto endStatement = [&]
    {
        // Takes in a word that touches the separator, such as the last one of `interface "usb0";`.
        endWord();
        // Empty statements are dropped, so readers may use s[0] without a check.
        if (!current.empty())
        {
            statements.push_back(current);
        }
        current.clear();
    };
    for (char c = 0; in.get(c);)
    {
        if (quoted)
        {
            // The character after a backslash is taken as it is, so `\"` does not end the quote
            // and `\000` leaves the digits 000.
            if (c == '\\' && in.get(c))
            {
                word += c;
            }
            else if (c == '"')
            {
                quoted = false;
            }
            else
            {
                word += c;
            }
        }
        else if (c == '"')
        {
            quoted = true;
            hadQuote = true;
        }
        else if (c == '#')
        {
            // Reading the comment also swallows its line break, which would have ended the word
            // before it; hence the explicit endWord(). The statement itself may go on in the next
            // line.
            std::string comment;
            std::getline(in, comment);
            endWord();
        }
        else if (c == ';')
        {
            endStatement();
        }
        else if (c == '{' || c == '}')
        {
            endStatement();
            statements.push_back({std::string(1, c)});
        }
        else if (std::isspace(static_cast<unsigned char>(c)))
        {
            endWord();
        }
        else
        {
            word += c;
        }
    }
    // Words after the last ";" or brace are dropped, as in a file cut off in mid-statement.
    return statements;
}

// "expire 3 2024/01/17 06:48:03" (UTC, dhclient's own format), "expire
// epoch 1705474083" or "expire never"; nullopt when it cannot be read.
std::optional<std::time_t> Expiry(const Statement& s)
{
    if (s.size() == 2 && s[1] == "never")
    {
        // Compares later than any other time, so the caller needs no special case for "never".
        return std::numeric_limits<std::time_t>::max();
    }
    if (s.size() == 3 && s[1] == "epoch")
    {
        try
        {
            // Throws when there are no digits or the number does not fit; both end as nullopt.
            return static_cast<std::time_t>(std::stoll(s[2]));
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }
    // The dated form has four words, and the weekday in s[1] is not looked at. "expire 3 someday"
    // has three and stops here.
    if (s.size() != 4)
    {
        return std::nullopt;
    }
    std::tm when{};
    std::istringstream text(s[2] + " " + s[3]);
    text >> std::get_time(&when, "%Y/%m/%d %H:%M:%S");
    if (text.fail())
    {
        return std::nullopt;
    }
    // Reads the fields as UTC; mktime would shift the expiry by the machine's time zone.
    return timegm(&when);
}

struct Lease
{
    std::string interfaceName;
    std::string server;
    // Empty when the block has no expire statement or an unreadable one; either way the lease is
    // not used.
    std::optional<std::time_t> expires;
};

// The "lease" blocks of a file, in the order dhclient wrote them (oldest
// first); the blocks of other kinds are passed over.
std::vector<Lease> LeasesOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<Lease> leases;
    int depth = 0;
    bool inLease = false;
    for (const Statement& s : Statements(in))
    {
        if (s[0] == "{")
        {
            ++depth;
            continue;
        }
        if (s[0] == "}")
        {
            // A stray "}" leaves the depth at 0, so the blocks after it are still recognised.
            depth = depth > 0 ? depth - 1 : 0;
            // Closing a nested block keeps the lease open; only the return to depth 0 ends it.
            inLease = inLease && depth > 0;
            continue;
        }
        if (depth == 0)
        {
            // The opening words of the next block.
            inLease = s.size() == 1 && s[0] == "lease";
            if (inLease)
            {
                // Added before the block's statements are read, so leases.back() below is this
                // block's record.
                leases.emplace_back();
            }
            continue;
        }
        if (!inLease || depth != 1)
        {
            continue;
        }
        Lease& lease = leases.back();
        if (s[0] == "interface" && s.size() == 2)
        {
            lease.interfaceName = s[1];
        }
        else if (s[0] == "option" && s.size() == 3 && s[1] == "dhcp-server-identifier")
        {
            lease.server = s[2];
        }
        else if (s[0] == "expire")
        {
            lease.expires = Expiry(s);
        }
    }
    return leases;
}

// dhclient's lease files of the interface in the folder: ifupdown's
// "dhclient.<interface>.leases", the default "dhclient.leases" and those
// named "dhclient-<anything>.leases", oldest written first.
std::vector<std::filesystem::path> LeaseFiles(const std::filesystem::path& folder,
                                              const std::string& interfaceName)
{
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        // The length check keeps size() - 7 from wrapping round. "dhclient.usb0.leases.bak" fails
        // the comparison.
        const bool ends = name.size() > 7 && name.compare(name.size() - 7, 7, ".leases") == 0;
        if (ends && (name == "dhclient." + interfaceName + ".leases" || name == "dhclient.leases" ||
                     name.rfind("dhclient-", 0) == 0))
        {
            std::error_code timeError;
            const auto written = entry.last_write_time(timeError);
            // A file whose time cannot be read sorts first, so a current lease from another file
            // overrides its own.
            found.emplace_back(timeError ? std::filesystem::file_time_type::min() : written,
                               entry.path());
        }
    }
    // Pairs compare by time, then by path, which gives files of equal time a fixed order.
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> files;
    for (const auto& [written, path] : found)
    {
        files.push_back(path);
    }
    return files;
}
} // namespace

std::optional<DhcpLease> DhclientLease(const std::filesystem::path& leaseFolder,
                                       const std::string& interfaceName,
                                       std::chrono::system_clock::time_point now)
{
    // A block without an interface statement has an empty name too, and would match here.
    if (interfaceName.empty())
    {
        return std::nullopt;
    }
    const std::time_t at = std::chrono::system_clock::to_time_t(now);
    std::optional<DhcpLease> newest;
    for (const std::filesystem::path& file : LeaseFiles(leaseFolder, interfaceName))
    {
        for (const Lease& lease : LeasesOf(file))
        {
            // A lease without a readable expiry cannot be told current.
            if (lease.interfaceName == interfaceName && lease.expires && *lease.expires > at)
            {
                // The loops go on after a match so that a later lease can replace it. An expired
                // one does not, so an older lease that still holds survives.
                newest = DhcpLease{true, lease.server};
            }
        }
    }
    return newest;
}
} // namespace platform::dhcp

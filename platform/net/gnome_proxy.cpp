// GNOME's proxy settings, as the gsettings tool lists them.

#include "platform/net/desktop_proxy_settings.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::net
{
namespace
{
constexpr const char* kSchema = "org.gnome.system.proxy";

// What the program wrote on its output; nullopt when it could not be run
// or failed.
std::optional<std::string> OutputOf(std::vector<std::string> arguments)
{
    // Both ends close themselves in the child on exec; the copy that dup2 makes on its standard
    // output does not inherit the flag and stays open.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into the strings of the by-value parameter, which must not be resized or
    // moved before the spawn.
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    // Looks the program up in PATH and returns an error number instead of setting errno; child is
    // only meaningful when this is 0.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the reading starts: while it is open, read would
    // never report the end of the output.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    // Reads to the end before waiting for the child. The other way round, a child with more output
    // than the pipe holds would block on writing while the parent waits for it.
    while (spawned == 0)
    {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
        {
            output.append(buffer, static_cast<std::size_t>(n));
        }
        else if (n == 0 || errno != EINTR)
        {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, again after an interrupting signal, so that no zombie is left and the exit
    // status is known.
    while (spawned == 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        return std::nullopt;
    }
    return output;
}

// A string of GVariant's text form at the start of `text`: in single quotes
// (double ones when it holds a single one), with \ before a quote or a
// backslash; what follows it is left in `text`.
std::optional<std::string> TakeString(std::string_view& text)
{
    // Text that does not open with a quote is left untouched, which lets callers use the nullopt
    // as an end mark.
    if (text.empty() || (text.front() != '\'' && text.front() != '"'))
    {
        return std::nullopt;
    }
    const char quote = text.front();
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] == quote)
        {
            text.remove_prefix(i + 1);
            return value;
        }
        // The character after a backslash is taken as it stands and cannot close the string:
        // 'it\'s' gives it's.
        if (text[i] == '\\' && i + 1 < text.size())
        {
            ++i;
        }
        value += text[i];
    }
    return std::nullopt;
}

// An array of strings: "['a', 'b']", or "@as []" when empty.
std::vector<std::string> StringsOf(std::string_view text)
{
    // The type prefix is dropped so that an empty array goes the same way as a filled one.
    if (text.starts_with("@as "))
    {
        text.remove_prefix(4);
    }
    std::vector<std::string> values;
    if (!text.starts_with("["))
    {
        return values;
    }
    text.remove_prefix(1);
    while (!text.empty())
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == ','))
        {
            text.remove_prefix(1);
        }
        // Each call moves text past one string. For "['a', 'b']" the rest is ", 'b']", then "]",
        // where no quote opens and the loop ends.
        std::optional<std::string> value = TakeString(text);
        if (!value)
        {
            break;
        }
        values.push_back(std::move(*value));
    }
    return values;
}

// The listing's values by key below the schema ("mode", "http.host").
std::map<std::string, std::string> ValuesOf(std::string_view listing)
{
    std::map<std::string, std::string> values;
    const std::string_view schema(kSchema);
    while (!listing.empty())
    {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        // The last line may lack its newline; then the whole rest is consumed, which ends the
        // loop.
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        // A line is schema, key and value, parted by single spaces. Only the first two spaces
        // count, since the value may hold more: "org.gnome.system.proxy.http host 'cache'" becomes
        // key "http.host" with value "'cache'".
        const std::size_t space = line.find(' ');
        const std::size_t second =
            space == std::string_view::npos ? space : line.find(' ', space + 1);
        // The prefix test also guards the subtraction below: the schema holds no space, so in a
        // line that starts with it the first space cannot come before its end.
        if (second == std::string_view::npos || !line.starts_with(schema))
        {
            continue;
        }
        std::string_view child = line.substr(schema.size(), space - schema.size());
        if (child.starts_with("."))
        {
            child.remove_prefix(1);
        }
        const std::string key = (child.empty() ? "" : std::string(child) + ".") +
                                std::string(line.substr(space + 1, second - space - 1));
        values[key] = line.substr(second + 1);
    }
    return values;
}

// Gives "" for a missing key as well as for a value that is not a quoted string, so callers cannot
// tell these from an empty setting.
std::string StringOf(const std::map<std::string, std::string>& values, const std::string& key)
{
    const auto found = values.find(key);
    std::string_view text = found == values.end() ? std::string_view() : found->second;
    return TakeString(text).value_or("");
}

// "host:port" of a child's proxy; empty when it names no host.
std::string ProxyOf(const std::map<std::string, std::string>& values, const std::string& child)
{
    // The host is a quoted string, but the port is listed as a bare number and is parsed directly.
    // A missing port counts as 0.
    const std::string host = StringOf(values, child + ".host");
    const auto port = values.find(child + ".port");
    return host.empty() ? std::string()
                        : Authority(host, port == values.end()
                                              ? 0
                                              : std::strtol(port->second.c_str(), nullptr, 10));
}
} // namespace

bool ReadGnomeProxySettings(DesktopProxySettings* settings)
{
    *settings = DesktopProxySettings{};
    const std::optional<std::string> listing = OutputOf({"gsettings", "list-recursively", kSchema});
    const std::map<std::string, std::string> values =
        listing ? ValuesOf(*listing) : std::map<std::string, std::string>();
    // A listing without "mode" stands for every failure at once: the tool did not run, it failed,
    // or it printed nothing for the schema.
    if (values.find("mode") == values.end())
    {
        return false;
    }
    const std::string mode = StringOf(values, "mode");
    if (mode == "auto")
    {
        settings->automatic = true;
        settings->autoConfigUrl = StringOf(values, "autoconfig-url");
        return true;
    }
    // Another mode, such as 'none', was still read successfully: the settings stay empty and the
    // result is true.
    if (mode != "manual")
    {
        return true;
    }
    const std::string http = ProxyOf(values, "http");
    const std::string https = ProxyOf(values, "https");
    const std::string socks = ProxyOf(values, "socks");
    std::string& list = settings->proxy;
    const auto add = [&list](const std::string& entry)
    { list += (list.empty() ? "" : ";") + entry; };
    if (!http.empty())
    {
        add("http=http://" + http);
    }
    if (!https.empty() || !http.empty())
    {
        add("https=http://" + (https.empty() ? http : https));
    }
    if (!socks.empty())
    {
        // With socks5h curl leaves the resolving of host names to the proxy.
        add("socks=socks5h://" + socks);
    }
    const auto ignored = values.find("ignore-hosts");
    for (const std::string& pattern :
         StringsOf(ignored == values.end() ? std::string_view() : ignored->second))
    {
        // Patterns that come out empty are skipped, so the comma-separated list gets no blank
        // items.
        if (const std::string entry = BypassEntry(pattern); !entry.empty())
        {
            settings->bypass += (settings->bypass.empty() ? "" : ",") + entry;
        }
    }
    return true;
}
} // namespace platform::net

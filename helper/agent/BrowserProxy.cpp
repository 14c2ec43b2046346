/*
 * Adds the phone's network to the proxy exceptions of Firefox and of the desktop.
 * CheckProxyFirefox finds the first profile, lets AddPhoneNetworkToPrefs work out the new prefs.js
 * text, and writes it unless a running Firefox holds the profile. CheckProxyDesktop edits the
 * GSettings list as text. Both leave an entry that is already there alone, so they can be run
 * repeatedly without piling up duplicates.
 */
#include "helper/agent/BrowserProxy.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/ProgramStarter.h"
#include "platform/config/profile.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kPhoneNetwork = "192.168.0.0/16";
constexpr const char* kNoProxies = "network.proxy.no_proxies_on";

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b)
                       {
                           return std::tolower(static_cast<unsigned char>(a)) ==
                                  std::tolower(static_cast<unsigned char>(b));
                       }) != text.end();
}

std::vector<std::string> SplitLines(const std::string& content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline doesn't yield an extra empty line: "a\nb\n" gives "a" and "b", and Join
    // turns them back into the same bytes.
    while (start < content.size())
    {
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string content;
    for (const std::string& line : lines)
    {
        content += line;
        content += '\n';
    }
    return content;
}

std::optional<std::string> GSettingsGet(const char* pszSchema, const char* pszKey)
{
    std::optional<std::string> value = RunAndCapture({"gsettings", "get", pszSchema, pszKey});
    if (value)
    {
        // gsettings ends its output with a newline; without it the callers' length test counts
        // just the value's own text.
        while (!value->empty() && std::isspace(static_cast<unsigned char>(value->back())))
        {
            value->pop_back();
        }
    }
    return value;
}
} // namespace

std::optional<std::string> AddPhoneNetworkToPrefs(const std::string& content)
{
    const char* pszFunction = "CLaunchDVK::CheckProxyFirefox";
    std::vector<std::string> lines = SplitLines(content);
    bool bChanged = false;
    bool bHasNoProxies = false;
    for (std::string& line : lines)
    {
        if (!ContainsNoCase(line, kNoProxies))
        {
            continue;
        }
        // Noted even if the line can't be changed, so that a second no_proxies_on preference isn't
        // added below.
        bHasNoProxies = true;
        if (ContainsNoCase(line, kPhoneNetwork))
        {
            continue;
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        {
            line.pop_back();
        }
        // The closing quote, parenthesis and semicolon go after the new entry.
        if (line.size() < 3 || line.compare(line.size() - 3, 3, "\");") != 0)
        {
            continue;
        }
        // Inserting three characters before the end puts the entry inside the quoted list: a value
        // of "localhost" becomes "localhost", a comma and the phone network, followed by the
        // untouched closing characters.
        line.insert(line.size() - 3, std::string(",") + kPhoneNetwork);
        LogInfo(pszFunction) << "CheckProxySettings:: Did not found 192.168.16.2 so adding it";
        bChanged = true;
    }
    if (bChanged)
    {
        return Join(lines);
    }
    if (bHasNoProxies)
    {
        return std::nullopt;
    }
    // With no exception list in the file, one is added just when the proxy type is 1, the manual
    // setting. Otherwise the text stays as it is and nullopt tells the caller not to write.
    auto manual =
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line)
                     { return ContainsNoCase(line, "user_pref(\"network.proxy.type\", 1);"); });
    if (manual == lines.end())
    {
        return std::nullopt;
    }
    LogInfo(pszFunction) << "CheckProxySettings:: manual proxy setting enabled and o_proxies_on "
                            "string not defined in pref.js";
    lines.insert(manual, std::string("user_pref(\"network.proxy.no_proxies_on\", \"localhost, "
                                     "127.0.0.1, ") +
                             kPhoneNetwork + "\");");
    return Join(lines);
}

std::optional<std::filesystem::path> FirstFirefoxProfile()
{
    const auto home = platform::fs::GetKnownFolder(platform::fs::KnownFolder::Profile);
    if (!home)
    {
        return std::nullopt;
    }
    const std::filesystem::path folder = *home / ".mozilla" / "firefox";
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored))
    {
        return std::nullopt;
    }
    LogInfo("CLaunchDVK::CheckProxyFirefox")
        << "CheckProxySettings:: folder exist: " << folder.string().c_str();
    const std::string ini = (folder / "profiles.ini").string();
    char szPath[4096] = {};
    platform::config::GetPrivateProfileString("Profile0", "Path", "", szPath, sizeof szPath,
                                              ini.c_str());
    if (!*szPath)
    {
        return std::nullopt;
    }
    // A missing IsRelative counts as 1, so Path=abc.default alone means a folder below the Firefox
    // folder. Only an explicit 0 makes Path stand by itself.
    const UINT nRelative =
        platform::config::GetPrivateProfileInt("Profile0", "IsRelative", 1, ini.c_str());
    return nRelative ? folder / szPath : std::filesystem::path(szPath);
}

bool IsFirefoxProfileLocked(const std::filesystem::path& profile)
{
    // lstat looks at the link itself; stat would follow it and fail when the target doesn't exist,
    // although the link is there.
    struct stat info = {};
    if (lstat((profile / "lock").c_str(), &info) == 0)
    {
        return true;
    }
    const int fd = open((profile / ".parentlock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // F_GETLK takes no lock. It sets l_type to F_UNLCK when a write lock would be possible, and
    // otherwise describes the lock in the way, so any other type means that another process holds
    // the file. The zero l_len covers the whole file.
    const bool bLocked = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return bLocked;
}

bool CheckProxyFirefox()
{
    const char* pszFunction = "CLaunchDVK::CheckProxyFirefox";
    // Cleared first, so that a true from an earlier run doesn't outlast the early returns below.
    SetFirefoxProxy(false);
    const std::optional<std::filesystem::path> profile = FirstFirefoxProfile();
    if (!profile)
    {
        return false;
    }
    const std::filesystem::path prefs = *profile / "prefs.js";
    const std::optional<std::string> content = platform::fs::ReadFileContent(prefs);
    if (!content)
    {
        return false;
    }
    LogInfo(pszFunction) << "CheckProxySettings:: User profile file: " << prefs.string().c_str();
    const std::optional<std::string> changed = AddPhoneNetworkToPrefs(*content);
    if (!changed)
    {
        return true;
    }
    // Tested after the text is compared, so an open Firefox matters only when there is something
    // to change. The computed text isn't kept: a later call has to work it out again once the
    // profile is free.
    if (IsFirefoxProfileLocked(*profile))
    {
        // Firefox writes prefs.js back when it exits: the change waits for
        // it to close, and the user is told so before the portal opens.
        LogInfo(pszFunction) << "CheckProxySettings:: Firefox holds the profile, the change of "
                                "pref.js waits until it is closed";
        SetFirefoxProxy(true);
        return true;
    }
    // On a failed write the result is still true, since the file was read, but the FirefoxProxy
    // setting stays false.
    if (!platform::fs::WriteFileAtomically(prefs, *changed))
    {
        LogError(pszFunction) << "CheckProxySettings:: pref.js could not be written";
        return true;
    }
    SetFirefoxProxy(true);
    LogInfo(pszFunction) << "CheckProxySettings:: commit the changes to pref.js";
    return true;
}

bool CheckProxyDesktop()
{
    const char* pszFunction = "CLaunchCorvana::CheckProxyIE";
    const std::optional<std::string> hosts = GSettingsGet("org.gnome.system.proxy", "ignore-hosts");
    // The value must look like a printed string list, either "[...]" or the typed empty form "@as
    // []". Anything else is left alone, because the edit below works on the text.
    if (!hosts || hosts->size() < 2 || (hosts->front() != '[' && hosts->rfind("@as", 0) != 0))
    {
        return false;
    }
    // False here means that nothing was added, not that something failed.
    if (hosts->find(kPhoneNetwork) != std::string::npos)
    {
        return false;
    }
    LogInfo(pszFunction) << "CheckProxySettings:: Did not found 192.168.*.* so adding it";
    std::string value;
    if (hosts->rfind("@as", 0) == 0)
    {
        // "@as []": an empty list.
        value = std::string("['") + kPhoneNetwork + "']";
    }
    else
    {
        // Cuts the closing bracket and appends the entry: "['localhost']" becomes "['localhost'"
        // and continues with a comma, while "[]" leaves "[" with length 1 and gets no comma, which
        // would make the list invalid.
        value = hosts->substr(0, hosts->rfind(']'));
        value += (value.size() > 1 ? ", '" : "'") + std::string(kPhoneNetwork) + "']";
    }
    if (!RunAndCapture({"gsettings", "set", "org.gnome.system.proxy", "ignore-hosts", value}))
    {
        LogError(pszFunction) << "Update registry key %s failed. ignore-hosts";
        return false;
    }
    LogInfo(pszFunction) << "Update registry key %s successfully.";
    return true;
}

bool IsDefaultBrowserFirefox()
{
    const auto config = platform::fs::GetKnownFolder(platform::fs::KnownFolder::RoamingAppData);
    if (!config)
    {
        return false;
    }
    char szHandler[1024] = {};
    platform::config::GetPrivateProfileString("Default Applications", "x-scheme-handler/http", "",
                                              szHandler, sizeof szHandler,
                                              (*config / "mimeapps.list").string().c_str());
    // A part of the name is enough, so "firefox.desktop" matches as well as longer names that
    // contain it. A missing entry leaves the buffer empty and gives false.
    return ContainsNoCase(szHandler, "firefox");
}

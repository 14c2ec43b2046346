/*
 * Holds the decisions behind the dialogs apart from any window: which driver version to show, and
 * what a page's links mean for the option picker. OptionPickerLogic remembers the host of its
 * first page and answers each browser event with a result that ends the picker, or nullopt to go
 * on. An accepted installer link is remembered in BeforeNavigate until FileDownload uses it up.
 */
#include "helper/agent/DialogLogic.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "platform/base/version.h"

#include <algorithm>
#include <cctype>

namespace
{
bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

std::string NormalizeDriverVersion(const std::string& version)
{
    return "DD" + platform::base::PadVersionParts(version);
}

int CompareVersions(const std::string& left, const std::string& right)
{
    auto strip = [](const std::string& text) {
        // The views point into left and right, which outlive the comparison, so nothing is copied.
        return text.rfind("DD", 0) == 0 ? std::string_view(text).substr(2) : std::string_view(text);
    };
    return *platform::base::CompareDottedVersions(strip(left), strip(right),
                                                  platform::base::VersionText::ComparedAsText);
}

std::string GetDriverVersion()
{
    std::string installation =
        ReadMachineString("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version");
    if (installation.empty())
    {
        installation =
            ReadMachineString("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version", true);
    }
    std::string module = ReadMachineString("SOFTWARE\\Corvana\\Corvana Driver MSM", "Version");
    // A missing version counts as 0.0.0, so the other one wins the comparison; on a tie the
    // installation's is returned.
    installation = NormalizeDriverVersion(installation.empty() ? "0.0.0" : installation);
    module = NormalizeDriverVersion(module.empty() ? "0.0.0" : module);
    return CompareVersions(installation, module) < 0 ? module : installation;
}

std::string HttpHost(const std::string& url)
{
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t start = 0;
    if (lower.rfind("http://", 0) == 0)
    {
        start = 7;
    }
    else if (lower.rfind("https://", 0) == 0)
    {
        start = 8;
    }
    else
    {
        return "";
    }
    const std::size_t end = lower.find_first_of(":/?#", start);
    std::string host =
        lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // user@host: the host is what follows the last "@".
    if (const std::size_t at = host.rfind('@'); at != std::string::npos)
    {
        host.erase(0, at + 1);
    }
    return host;
}

OptionPickerLogic::OptionPickerLogic(const std::string& pageUrl) : m_Host(HttpHost(pageUrl)) {}

bool OptionPickerLogic::IsAllowed(const std::string& url) const
{
    const std::string host = HttpHost(url);
    // Without the empty test, a picker whose own page isn't http(s) would have an empty m_Host and
    // accept every other non-http(s) link. Port and scheme aren't compared.
    return !host.empty() && host == m_Host;
}

std::optional<int> OptionPickerLogic::BeforeNavigate(const std::string& url,
                                                     bool (*check)(const std::string&))
{
    const char* pszFunction = "COptionPickerDlg::BeforeNavigate2WebBrowser";
    if (!Contains(url, "XK_INSTALL") && !Contains(url, "TSY_installer") &&
        !Contains(url, "corvanatessaly"))
    {
        return std::nullopt;
    }
    if (!IsAllowed(url))
    {
        LogError(pszFunction) << "link refused, not an http(s) address of the phone: "
                              << url.c_str();
        // A refused link leaves bInstallRequested untouched and check uncalled.
        return std::nullopt;
    }
    LogInfo(pszFunction) << " Going to SendPost URL: " << url.c_str();
    if (check(url))
    {
        bInstallRequested = true;
        return std::nullopt;
    }
    return PICKER_NO_INTERNET;
}

std::optional<int> OptionPickerLogic::NavigateComplete(const std::string& url)
{
    if (!IsAllowed(url))
    {
        return std::nullopt;
    }
    // Tested apart from the exits and without returning, so one address can carry both BOX_CHECKED
    // and XK_EXIT: the mark is set and the picker still ends.
    if (Contains(url, "BOX_CHECKED"))
    {
        bDontAsk = true;
    }
    if (Contains(url, "XK_EXIT"))
    {
        return PICKER_EXIT;
    }
    if (Contains(url, "XK_NOT_NOW"))
    {
        return PICKER_NOT_NOW;
    }
    if (Contains(url, "XK_DVK"))
    {
        return PICKER_PORTAL;
    }
    return std::nullopt;
}

std::optional<int> OptionPickerLogic::FileDownload()
{
    if (!bInstallRequested)
    {
        return std::nullopt;
    }
    // Used up here, so one accepted link accounts for one download; the next needs a new link.
    bInstallRequested = false;
    return PICKER_DOWNLOAD;
}

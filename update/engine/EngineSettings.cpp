/*
 * Turns the entries of one INI file into typed answers: the getters go through
 * ReadFWLConfigString, and the numeric ones on through LeadingNumber. Nothing is cached, so two
 * getters called in a row can see different states of a file that changes in between. The folders
 * come from the platform layer, and the agent's port from the environment or a constant, not from
 * the file.
 */
#include "update/engine/EngineSettings.h"

#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/fs/user_files.h"

#include <cstdlib>

namespace Firmlift
{
namespace
{
constexpr unsigned kAgentPort = 21931;
constexpr const char* kDefaultDownloadUser = "xgnPjqp";
} // namespace

std::filesystem::path EngineFolder()
{
    return platform::fs::ProgramFolder();
}

std::filesystem::path DataFolder()
{
    // Each user's engine downloads and logs for that user; the program's
    // and the machine's folders are not the user's to write.
    const auto data = platform::fs::GetUserFolder(platform::fs::UserFolder::Data);
    // Without a user data folder the result is an empty path, and a name appended to that becomes
    // relative to the working directory.
    return data ? *data / "FWL" : std::filesystem::path();
}

std::filesystem::path GetFWLConfigPath()
{
    return EngineFolder() / "FWLConfig.ini";
}

std::string ReadFWLConfigString(const char* key)
{
    char value[260] = {};
    const std::string file = GetFWLConfigPath().string();
    platform::config::GetPrivateProfileString("Settings", key, "", value, sizeof value,
                                              file.c_str());
    return value;
}

long LeadingNumber(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

std::string GetEndPointURL()
{
    return ReadFWLConfigString("EndPointURL");
}

long GetDefaultCheckCycle()
{
    return LeadingNumber(ReadFWLConfigString("DefaultCheckCycle"));
}

std::string GetFWLVersion()
{
    return ReadFWLConfigString("Version");
}

int GetOfflineMode()
{
    return static_cast<int>(LeadingNumber(ReadFWLConfigString("OfflineMode")));
}

std::string GetLogBaseURL()
{
    return ReadFWLConfigString("VorlisLogBaseURL");
}

std::string GetSupportPageURL()
{
    return ReadFWLConfigString("SupportPageURL");
}

int GetTestDialogID()
{
    return static_cast<int>(LeadingNumber(ReadFWLConfigString("TestDialogID")));
}

std::string GetDownloadUser()
{
    const std::string user = ReadFWLConfigString("DownloadUser");
    // A missing key and a key with an empty value look alike here; both give the default.
    return user.empty() ? kDefaultDownloadUser : user;
}

std::string GetDownloadPassword()
{
    return ReadFWLConfigString("DownloadPassword");
}

std::string GetInternetCheckURL()
{
    return ReadFWLConfigString("InternetCheckURL");
}

bool IsUpdateServerSet()
{
    return !GetEndPointURL().empty() && !GetInternetCheckURL().empty();
}

unsigned AgentPort()
{
    if (const char* port = std::getenv("CORVANA_AGENT_PORT"))
    {
        const long value = std::strtol(port, nullptr, 10);
        // Zero, a negative number, text without leading digits and anything above 65535 fall
        // through to the built-in port: "8080" gives 8080, "70000" gives 21931.
        if (value > 0 && value < 65536)
        {
            return static_cast<unsigned>(value);
        }
    }
    return kAgentPort;
}
} // namespace Firmlift

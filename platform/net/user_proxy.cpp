// The user's proxy settings: the desktop's automatic configuration and the
// proxy environment variables.

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/net/auto_proxy.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::net
{
namespace
{
std::string Variable(std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (const char* value = std::getenv(name); value && *value)
        {
            return value;
        }
    }
    return {};
}

// GNOME keeps the proxy settings; other desktops keep their own.
bool OnGnomeDesktop()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view rest = desktops ? desktops : "";
    while (!rest.empty())
    {
        const std::size_t colon = rest.find(':');
        if (base::EqualsAsciiNoCase(rest.substr(0, colon), "GNOME"))
        {
            return true;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// A string key of org.gnome.system.proxy; nullopt when gsettings cannot
// tell it.
std::optional<std::string> GnomeProxySetting(const char* key)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "gsettings";
    char get[] = "get";
    char schema[] = "org.gnome.system.proxy";
    std::string name = key;
    char* argv[] = {program, get, schema, name.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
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
    while (spawned == 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        return std::nullopt;
    }
    // A string value in GVariant's text form: in single quotes (double ones
    // when it holds a single one), with \ before a quote or a backslash.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
    {
        output.pop_back();
    }
    if (output.size() < 2 || (output.front() != '\'' && output.front() != '"') ||
        output.back() != output.front())
    {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 1; i + 1 < output.size(); ++i)
    {
        if (output[i] == '\\' && i + 2 < output.size())
        {
            ++i;
        }
        value += output[i];
    }
    return value;
}
} // namespace

bool GetUserProxyConfig(UserProxyConfig* config)
{
    *config = UserProxyConfig{};
    config->proxy = Variable(
        {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    config->proxyBypass = Variable({"no_proxy", "NO_PROXY"});
    if (!OnGnomeDesktop())
    {
        return true;
    }
    const std::optional<std::string> mode = GnomeProxySetting("mode");
    if (!mode)
    {
        *config = UserProxyConfig{};
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (*mode != "auto")
    {
        return true;
    }
    const std::optional<std::string> url = GnomeProxySetting("autoconfig-url");
    config->autoConfigUrl = url.value_or("");
    config->fAutoDetect = config->autoConfigUrl.empty();
    return true;
}
} // namespace platform::net

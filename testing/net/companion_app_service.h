/*
 * Starts a Python child process, learns its port from the first line it prints, and then sends it
 * commands over HTTP with libcurl. The constructor blocks until that line has arrived, so a
 * constructed object already has the port that Port(), Address() and Control() rely on.
 * ControlAt() is static and takes its port from the caller, so it also reaches a service that no
 * object here owns.
 */
#pragma once

// The phone's companion-app web service (testing/net/companion_app_service.py)
// on a loopback port the system picks, for the tests of its client; it stops
// with the object. Control() steers it: Control("fault?operation=GetRawContact&kind=500").
// Uses libcurl: a test that includes this links it.

#include "testing/net/net_scripts.h"

#include <cstdio>
#include <curl/curl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvana::testing
{
class CompanionAppService
{
public:
    CompanionAppService()
    {
        int fromChild[2];
        if (pipe(fromChild) != 0)
        {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe, which is how its port gets back to the
        // constructor.
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string script = NetScript("companion_app_service.py");
        char python[] = "python3";
        char noBytecode[] = "-B";
        char port[] = "0";
        char* argv[] = {python, noBytecode, const_cast<char*>(script.c_str()), port, nullptr};
        const int spawned = posix_spawnp(&m_pid, python, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end, or the read loop below would never see end of
        // file if the child exits without printing a line.
        close(fromChild[1]);
        if (spawned != 0)
        {
            close(fromChild[0]);
            throw std::runtime_error("python3 could not be started");
        }
        std::string line;
        char c = 0;
        while (read(fromChild[0], &c, 1) == 1 && c != '\n')
        {
            line += c;
        }
        close(fromChild[0]);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
        {
            throw std::runtime_error("the companion-app service did not start");
        }
        // Parsing starts after the first colon and stops at the first non-digit, so a line ending
        // in ": 43121" gives 43121; text with no number there makes stoi throw.
        m_port = std::stoi(line.substr(colon + 1));
    }
    ~CompanionAppService()
    {
        // Waiting after the signal reaps the child, so no zombie process stays behind.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    // A copy would signal and wait for the same process a second time.
    CompanionAppService(const CompanionAppService&) = delete;
    CompanionAppService& operator=(const CompanionAppService&) = delete;

    int Port() const { return m_port; }
    // True when the service took the command.
    bool Control(const std::string& what) const
    {
        CURL* curl = curl_easy_init();
        const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/_control/" + what;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        // Keeps proxy variables in the environment from diverting this loopback request.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        const bool ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_cleanup(curl);
        return ok;
    }
    // The answer of a command (with the body given) to the service on a
    // port (one a program started, named in its output); none when it
    // could not be had.
    static std::optional<std::string> ControlAt(int port, const std::string& what,
                                                const std::string& request = {})
    {
        CURL* curl = curl_easy_init();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/_control/" + what;
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.c_str());
        // The explicit size lets a body with NUL bytes go out whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        // The unary plus turns the lambda into the plain function pointer that a variadic call
        // needs; returning less than the full size would abort the transfer.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char* data, size_t size, size_t count, void* out)
            {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        long status = 0;
        // An HTTP error still counts as CURLE_OK, so the status is checked as well: a 404 yields
        // nullopt, while a 200 with no body yields an empty string.
        const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                        status == 200;
        curl_easy_cleanup(curl);
        return ok ? std::optional<std::string>(body) : std::nullopt;
    }
    std::u16string Address() const
    {
        const std::string text = "http://127.0.0.1:" + std::to_string(m_port) + "/";
        // Widening char by char is enough because the address is pure ASCII.
        return std::u16string(text.begin(), text.end());
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};
} // namespace corvana::testing

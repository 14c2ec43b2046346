// LDV, the stand-in for the phone maker's local web service. Started by
// the helper updater for one check, in its own folder: it listens on the
// Unix-domain socket the updater names in CORVANA_LDV_SOCKET, a file of
// that check in the user's runtime folder, which no other user can enter
// (where the design has the machine-wide port 127.0.0.1:12709, so one
// user's check kept every other user's out); it takes one connection of
// its own user, answers the command "NewSoftwareCheck" with "ok", reads
// the request (a 16-bit little-endian length and the text), passes the
// text to the update server named by "LDV.ini" beside it ([Server] Url, a
// POST of the text) and sends back the server's answer, at most 256 bytes;
// then it waits for "Exit" and ends. Nothing is kept between runs, not
// even the socket's file; every wait ends after kWaitMs, so a lost peer
// never keeps it running.

#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/net/local_socket.h"
#include "platform/net/peer_owner.h"
#include "platform/net/wininet.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kWaitMs = 10000;
constexpr std::size_t kAnswerLimit = 256;

bool ReadExactly(int fd, std::string& data, std::size_t size)
{
    data.clear();
    while (data.size() < size)
    {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, kWaitMs) <= 0)
        {
            return false;
        }
        char buffer[1024];
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - data.size()), 0);
        if (n <= 0)
        {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool SendAll(int fd, const std::string& data)
{
    return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// The host, port and path of an "http://host:port/path" address.
bool SplitUrl(const std::string& url, std::string& host, INTERNET_PORT& port, std::string& path)
{
    if (!url.starts_with("http://"))
    {
        return false;
    }
    const std::size_t slash = url.find('/', 7);
    const std::string authority =
        url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    port = colon == std::string::npos
               ? INTERNET_DEFAULT_HTTP_PORT
               : static_cast<INTERNET_PORT>(std::atoi(authority.c_str() + colon + 1));
    return !host.empty();
}

std::string AskServer(std::string request)
{
    namespace net = platform::net;
    char szUrl[1024] = {};
    platform::config::GetPrivateProfileString("Server", "Url", "", szUrl, sizeof szUrl,
                                              "./LDV.ini");
    std::string host;
    std::string path;
    INTERNET_PORT port = 0;
    std::string answer;
    HINTERNET session = net::InternetOpenW(u"LDV", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (session && SplitUrl(szUrl, host, port, path))
    {
        DWORD wait = kWaitMs;
        net::InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &wait, sizeof wait);
        net::InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
        const std::u16string hostText = platform::base::Utf8ToUtf16(host);
        const std::u16string pathText = platform::base::Utf8ToUtf16(path);
        HINTERNET connection = net::InternetConnectW(session, hostText.c_str(), port, nullptr,
                                                     nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET http = connection
                             ? net::HttpOpenRequestW(connection, u"POST", pathText.c_str(), nullptr,
                                                     nullptr, nullptr, INTERNET_FLAG_RELOAD, 0)
                             : nullptr;
        DWORD status = 0;
        DWORD size = sizeof status;
        if (http &&
            net::HttpSendRequestW(http, u"Content-Type: text/plain", INTERNET_TEXT_TERMINATED,
                                  request.data(), static_cast<DWORD>(request.size())) &&
            net::HttpQueryInfoW(http, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                &size, nullptr) &&
            status == 200)
        {
            char buffer[1024];
            DWORD read = 0;
            while (net::InternetReadFile(http, buffer, sizeof buffer, &read) && read > 0)
            {
                answer.append(buffer, read);
            }
        }
        if (http)
        {
            net::InternetCloseHandle(http);
        }
        if (connection)
        {
            net::InternetCloseHandle(connection);
        }
    }
    if (session)
    {
        net::InternetCloseHandle(session);
    }
    if (answer.empty())
    {
        answer = ";FALSE;The update server cannot be reached;false;1";
    }
    return answer.substr(0, kAnswerLimit);
}

// The first connection of this user within kWaitMs; -1 when none came.
int AcceptOwnUser(int listener)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{listener, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
        {
            return -1;
        }
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0 && platform::net::IsPeerOfThisUser(peer))
        {
            return peer;
        }
        if (peer >= 0)
        {
            close(peer);
        }
    }
}
} // namespace

int main()
{
    const char* path = std::getenv("CORVANA_LDV_SOCKET");
    if (!path || !*path)
    {
        std::fprintf(stderr, "LDV: no socket named in CORVANA_LDV_SOCKET\n");
        return 1;
    }
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || platform::net::BindLocalSocket(listener, path) != 0)
    {
        return 1;
    }
    const int peer = listen(listener, 1) == 0 ? AcceptOwnUser(listener) : -1;
    close(listener);
    unlink(path);
    std::string command;
    std::string length;
    std::string request;
    if (peer < 0 || !ReadExactly(peer, command, 16) || command != "NewSoftwareCheck" ||
        !SendAll(peer, "ok") || !ReadExactly(peer, length, 2) ||
        !ReadExactly(peer, request,
                     static_cast<unsigned char>(length[0]) +
                         256u * static_cast<unsigned char>(length[1])) ||
        !SendAll(peer, AskServer(request)))
    {
        return 1;
    }
    std::string exitCommand;
    const bool bExit = ReadExactly(peer, exitCommand, 4) && exitCommand == "Exit";
    close(peer);
    return bExit ? 0 : 1;
}

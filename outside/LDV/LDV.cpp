// LDV, the stand-in for the phone maker's local web service. Started by
// the helper updater for one check, in its own folder: it listens on
// 127.0.0.1 port 12709 (CORVANA_LDV_PORT), takes one connection, answers
// the command "NewSoftwareCheck" with "ok", reads the request (a 16-bit
// little-endian length and the text), passes the text to the update
// server named by "LDV.ini" beside it ([Server] Url, a POST of the text)
// and sends back the server's answer, at most 256 bytes; then it waits for
// "Exit" and ends. Nothing is kept between runs; every wait ends after
// kWaitMs, so a lost peer never keeps it running.

#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/net/wininet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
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
} // namespace

int main()
{
    const char* port = std::getenv("CORVANA_LDV_PORT");
    const long value = port ? std::strtol(port, nullptr, 10) : 0;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port =
        htons(value > 0 && value < 65536 ? static_cast<unsigned short>(value) : 12709);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0)
    {
        return 1;
    }
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, kWaitMs) <= 0)
    {
        return 1;
    }
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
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

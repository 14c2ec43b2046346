#pragma once

// The updater's HTTP download client, over the platform's WinINet layer (libcurl):
// one GET whose body is stored in a file, with the progress in percent
// posted to a window. The ways are tried in order: the proxy of the
// settings file ([Settings] ProxyServer, when set), a direct connection,
// then the user's own proxy (the session's proxy environment) or else the
// settings file's once more, and with neither of them the way that the
// configuration script names which DHCP or DNS announce (or the user's
// own script); the first way that yields a reply is used.
//
// Guarantees: the address is fetched as it is written (an https address
// stays https, a port in it is used); the body goes to a temporary file
// beside the target, which replaces the target only when the whole body
// arrived (the announced length when there is one), so a broken-off
// transfer is a failure and leaves the old file as it was; without a
// Content-Length no progress is posted. Limits: runs on the caller's
// thread and blocks until the transfer ends or stalls (60 s without data).

#include "platform/base/wintypes.h"
#include "platform/msg/types.h"

#include <filesystem>
#include <string>

class UtilityHttpWeb
{
public:
    // 1 when the status was 200 and the whole body is in the file, else 0.
    // A null window posts nothing.
    [[nodiscard]] static int DownloadBinaryFile(const std::string& url,
                                                const std::filesystem::path& file, HWND hwnd,
                                                UINT message);
    // Host (with a port when the address has one) and the path with its
    // query; false, both untouched, when the address is neither http nor https.
    static bool CrackUrlUtil(const std::string& url, std::string& host, std::string& path);
    // True for 200; every status is logged.
    static bool ProcessHTTPQueryStatus(unsigned long status);
};

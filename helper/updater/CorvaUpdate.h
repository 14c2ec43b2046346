#pragma once

// The installer runner behind the main dialog's Update Now: downloads one
// helper package (a Debian package, or a gzip or zip archive holding one
// named like the archive without its extension) into "installer" in the
// updater's downloads of the user's cache folder (HelperFiles::Downloads),
// checks its detached OpenPGP signature (the address with ".sig")
// with gpgv against the suite's own public key, unpacks an archive, and
// starts the package installer through the elevation program with an
// argument vector, without waiting for it. Progress goes to the dialog as
// XK_USER_PROGRESS; the end as WM_CLOSE, or XK_USER_FAILURE with the
// failure when nothing was started (the dialog then stays open).
//
// Guarantees: nothing is unpacked or started before its signature checked
// out, and a package that fails the check is deleted; an archive entry
// that leaves the folder (an absolute or ".." name, a link pointing out of
// it) refuses the whole archive; the folder of an earlier run is removed
// without following the links in it. Limits: one run at a time (the dialog
// keeps it so); the installer's own outcome is not awaited.

#include "platform/base/wintypes.h"
#include "platform/msg/types.h"

#include <filesystem>
#include <string>
#include <vector>

class CCorvaUpdate
{
public:
    enum Failure
    {
        enumFailure_Download = 1,
        enumFailure_Signature = 2,
        enumFailure_Archive = 3,
        enumFailure_Start = 4,
    };

    CCorvaUpdate(HWND hwnd, std::string url);
    void SetDownloadUrl(const std::string& url) { m_url = url; }
    const std::string& GetDownloadUrl() const { return m_url; }

    void Run();

    // Unpacks into the folder; false (and what was unpacked removed) when
    // the archive cannot be read or an entry would leave the folder.
    [[nodiscard]] static bool UncompressFile(const std::filesystem::path& archive,
                                             const std::filesystem::path& folder);
    [[nodiscard]] static bool VerifySignature(const std::filesystem::path& file,
                                              const std::filesystem::path& signature);
    [[nodiscard]] static bool RunInstaller(const std::filesystem::path& package);
    static std::filesystem::path TempFolder();
    static UINT ProgressMessage();
    static UINT FailureMessage();

private:
    void Finish(int failure);

    HWND m_hwnd;
    std::string m_url;
};

// Runs a program with an argument vector and waits for it; its exit code,
// -1 when it could not be started or did not end by itself.
int RunAndWait(const std::vector<std::string>& argv);

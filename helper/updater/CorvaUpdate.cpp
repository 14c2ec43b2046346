/*
 * Fetches one package and its detached signature, lets gpgv judge them, unpacks the package if it
 * is compressed and hands the resulting .deb to the elevated installer. Run drives these steps in
 * a fixed order, and each works on the path the one before it left behind. Every way out of Run
 * goes through Finish, which turns the outcome into a window message. An object holds no more than
 * the window and the address; the steps themselves are static.
 */
#include "helper/updater/CorvaUpdate.h"

#include "helper/updater/Process.h"
#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UpdaterSettings.h"
#include "helper/updater/UpdaterText.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "lib/helperbase/HelperFiles.h"
#include "platform/base/last_error.h"
#include "platform/fs/folder_tree.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"

#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace
{
// Whether a name inside the archive stays inside the folder it is unpacked to.
bool StaysInside(const std::filesystem::path& name)
{
    if (name.empty() || name.is_absolute())
    {
        return false;
    }
    // Normalising resolves inner dots first: "a/../b" becomes "b" and passes, while "a/../../b"
    // becomes "../b" and is refused. A normal relative path can hold ".." only at its start, so
    // the first component is enough.
    const std::filesystem::path normal = name.lexically_normal();
    return !normal.empty() && *normal.begin() != "..";
}

constexpr WPARAM kWindowCloses = 0;
} // namespace

int RunAndWait(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
    {
        // The pointers borrow from argv, which outlives the call; the cast only suits the
        // signature of posix_spawnp, which also needs the closing null pointer.
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child killed by a signal has no exit code and gives -1, so a caller testing for 0 does not
    // take it for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CCorvaUpdate::CCorvaUpdate(HWND hwnd, std::string url) : m_hwnd(hwnd), m_url(std::move(url)) {}

std::filesystem::path CCorvaUpdate::TempFolder()
{
    const std::filesystem::path downloads = HelperFiles::Downloads();
    // An empty path has to stay empty: appending would give the relative "installer", which Run
    // would then clear in the working directory.
    return downloads.empty() ? downloads : downloads / "installer";
}

UINT CCorvaUpdate::ProgressMessage()
{
    static const UINT message = platform::msg::RegisterWindowMessageW(u"XK_USER_PROGRESS");
    return message;
}

UINT CCorvaUpdate::FailureMessage()
{
    static const UINT message = platform::msg::RegisterWindowMessageW(u"XK_USER_FAILURE");
    return message;
}

// Without a window the outcome goes nowhere but the log. Any value other than 0 travels as the
// message's WPARAM.
void CCorvaUpdate::Finish(int failure)
{
    if (!m_hwnd)
    {
        return;
    }
    if (failure == 0)
    {
        platform::msg::PostMessageW(m_hwnd, 0x0010 /* WM_CLOSE */, kWindowCloses, 0);
    }
    else
    {
        platform::msg::PostMessageW(m_hwnd, FailureMessage(), static_cast<WPARAM>(failure), 0);
    }
}

void CCorvaUpdate::Run()
{
    const char* pszFunction = "CCorvaUpdate::Run";
    const std::filesystem::path temp = TempFolder();
    if (temp.empty())
    {
        LogError(pszFunction) << "no folder for the download";
        Finish(enumFailure_Download);
        return;
    }
    std::error_code ec;
    // remove_all deletes links themselves, never what they point to.
    std::filesystem::remove_all(temp, ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!platform::fs::EnsureFolderTree(temp))
    {
        LogError(pszFunction) << "Error CreateDirectory " << platform::base::GetLastError();
    }
    const std::size_t slash = m_url.rfind('/');
    const std::string name = slash == std::string::npos ? m_url : m_url.substr(slash + 1);
    const std::filesystem::path destination = temp / name;
    if (name.empty() ||
        !UtilityHttpWeb::DownloadBinaryFile(m_url, destination, m_hwnd, ProgressMessage()))
    {
        LogError(pszFunction) << "Error Downloading file : " << m_url.c_str();
        Finish(enumFailure_Download);
        return;
    }
    const std::filesystem::path signature = temp / (name + ".sig");
    // Passing no window keeps the progress messages to the package alone. A signature that cannot
    // be fetched ends as enumFailure_Signature, just like one that does not verify.
    if (!UtilityHttpWeb::DownloadBinaryFile(m_url + ".sig", signature, nullptr, 0) ||
        !VerifySignature(destination, signature))
    {
        LogError(pszFunction) << "the signature of " << destination.string().c_str()
                              << " does not verify; the file is deleted";
        Remove(destination);
        Remove(signature);
        Finish(enumFailure_Signature);
        return;
    }
    // The unpacked file is found by name alone: "helper.deb.gz" loses ".gz", "helper.deb.tar.gz"
    // loses ".gz" and ".tar", and both give "helper.deb". A "helper.zip" gives "helper", which has
    // no ".deb" and so installs nothing.
    std::filesystem::path package = destination;
    std::string extension = Lower(package.extension().string());
    if (extension.find(".gz") != std::string::npos || extension.find(".zip") != std::string::npos)
    {
        if (!UncompressFile(destination, temp))
        {
            LogError(pszFunction) << "Error extracting: " << destination.string().c_str();
            Finish(enumFailure_Archive);
            return;
        }
        package.replace_extension();
        if (Lower(package.extension().string()) == ".tar")
        {
            package.replace_extension();
        }
        extension = Lower(package.extension().string());
    }
    if (extension != ".deb")
    {
        LogInfo(pszFunction) << "nothing to install in " << package.string().c_str();
        Finish(0);
        return;
    }
    Finish(RunInstaller(package) ? 0 : enumFailure_Start);
}

bool CCorvaUpdate::VerifySignature(const std::filesystem::path& file,
                                   const std::filesystem::path& signature)
{
    const std::filesystem::path key = GetSignatureKeyFile();
    if (!std::filesystem::is_regular_file(key))
    {
        LogError("CCorvaUpdate::VerifySignature") << "no signing key " << key.string().c_str();
        return false;
    }
    // gpgv exits with 0 only for a good signature by a key in this keyring; a gpgv that could not
    // be started gives -1 and is refused too.
    return RunAndWait({"gpgv", "--quiet", "--keyring", key.string(), signature.string(),
                       file.string()}) == 0;
}

bool CCorvaUpdate::RunInstaller(const std::filesystem::path& package)
{
    const std::string elevation = GetElevationProgram();
    const std::string installer = GetInstallerProgram();
    LogInfo("CCorvaUpdate::RunInstaller")
        << elevation.c_str() << " " << installer.c_str() << " -i " << package.string().c_str();
    return CProcess::StartElevatedProcess(elevation, {installer, "-i", package.string()});
}

bool CCorvaUpdate::UncompressFile(const std::filesystem::path& archive,
                                  const std::filesystem::path& folder)
{
    const char* pszFunction = "CCorvaUpdate::UncompressFile";
    LogInfo(pszFunction) << archive.string().c_str();
    struct archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    // Not included in support_format_all. It lets a compressed stream that holds no archive
    // through as a single entry, which is named further down.
    archive_read_support_format_raw(reader);
    struct archive* writer = archive_write_disk_new();
    // The name checks below see one entry at a time; SECURE_SYMLINKS makes the writer also refuse
    // a path running through a link that is already on disk.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                               ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                               ARCHIVE_EXTRACT_NO_OVERWRITE_NEWER);
    std::vector<std::filesystem::path> written;
    bool bOk = archive_read_open_filename(reader, archive.c_str(), 64 * 1024) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    while (bOk)
    {
        const int next = archive_read_next_header(reader, &entry);
        if (next == ARCHIVE_EOF)
        {
            break;
        }
        // ARCHIVE_WARN ends here as well, so an entry read with doubts fails the whole archive.
        if (next != ARCHIVE_OK)
        {
            bOk = false;
            break;
        }
        const char* pszName = archive_entry_pathname(entry);
        std::filesystem::path name = pszName ? pszName : "";
        // A bare gzip file holds one nameless stream: the archive's name
        // without ".gz".
        if (archive_format(reader) == ARCHIVE_FORMAT_RAW)
        {
            // "helper.deb.gz" gives "helper.deb", the very name Run looks for afterwards.
            name = archive.stem();
        }
        const char* pszSymlink = archive_entry_symlink(entry);
        const char* pszHardlink = archive_entry_hardlink(entry);
        // A symlink's target counts from the link's own folder: "../lib" in "a/link" gives
        // "a/../lib", so "lib", and passes, while the same target in a top-level link is refused.
        // An absolute target replaces the joined path and fails as absolute. A hard link names a
        // path from the archive's root and is checked as it stands.
        const bool bInside = StaysInside(name) &&
                             (!pszSymlink || StaysInside(name.parent_path() / pszSymlink)) &&
                             (!pszHardlink || StaysInside(pszHardlink));
        if (!bInside)
        {
            LogError(pszFunction) << "the entry " << name.string().c_str() << " leaves the folder";
            bOk = false;
            break;
        }
        const std::filesystem::path target = folder / name.lexically_normal();
        archive_entry_set_pathname(entry, target.c_str());
        if (pszHardlink)
        {
            // The hard link's target must move below the folder like the entry itself, or it would
            // be looked for in the working directory.
            archive_entry_set_hardlink(
                entry, (folder / std::filesystem::path(pszHardlink).lexically_normal()).c_str());
        }
        // The user's alone, as all in the user's cache folder.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0700);
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
        {
            LogError(pszFunction) << archive_error_string(writer);
            bOk = false;
            break;
        }
        written.push_back(target);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK)
        {
            if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            {
                // Makes a write error fail the test after the loop, which accepts only ARCHIVE_EOF
                // as a complete entry.
                read = ARCHIVE_FATAL;
                break;
            }
        }
        if (read != ARCHIVE_EOF || archive_write_finish_entry(writer) != ARCHIVE_OK)
        {
            bOk = false;
            break;
        }
    }
    archive_read_free(reader);
    archive_write_free(writer);
    if (!bOk)
    {
        // Backwards, because remove takes a folder only when it is empty, and a folder's entry
        // normally comes before its contents.
        for (auto it = written.rbegin(); it != written.rend(); ++it)
        {
            std::error_code ec;
            std::filesystem::remove(*it, ec);
        }
        return false;
    }
    Remove(archive);
    return true;
}

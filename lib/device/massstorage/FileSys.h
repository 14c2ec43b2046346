#pragma once

// The file-system object of a mass-storage phone: folders, files, streams,
// scans and copies on the phone's drive paths (or the PC's own paths), with
// the device libraries' result codes.
//
// Copies never expose a half-written file: the data goes into a temporary
// file beside the target, which takes the target's name only once it is
// complete, so a failed or cancelled copy leaves an existing target as it
// was. A system crash during the copy may lose the new file (the data is
// not synced, as cp does not), never the old one.

#include "lib/device/DeviceTypes.h"

#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string>

namespace Bulkvault
{
// A scan of one folder; its directory closes when the scan goes.
struct CScan
{
    CScan(std::int32_t scanType, DIR* dir, std::u16string folder, std::filesystem::path native);
    ~CScan();
    CScan(const CScan&) = delete;
    CScan& operator=(const CScan&) = delete;

    std::int32_t lScanType = 0;
    DIR* pDir = nullptr;
    std::u16string wsFolder;
    std::filesystem::path nativeFolder;
};

class CFileSys
{
public:
    virtual ~CFileSys() = default;

    [[nodiscard]] virtual DeviceResult SetCallback(DeviceCallback callback, void* userData);
    // Null when the folder cannot be listed.
    virtual std::unique_ptr<CScan> StartScan(const WCHAR* folder, std::int32_t option,
                                             std::int32_t scanType);
    [[nodiscard]] virtual DeviceResult ScanNext(CScan* scan, DeviceFileInfo* out);
    // Closes the scan's directory before the scan goes.
    [[nodiscard]] virtual DeviceResult EndScan(CScan* scan);
    [[nodiscard]] virtual DeviceResult GetFileInfo(const WCHAR* path, DeviceFileInfo* out,
                                                   BOOL namesOnly);
    virtual bool Exists(const WCHAR* path, bool asFolder);
    virtual bool GetPathById(const WCHAR* id, WCHAR* out);
    [[nodiscard]] virtual DeviceResult SearchObject(const WCHAR* folder, const WCHAR* name,
                                                    std::int32_t scanType, std::int32_t option,
                                                    DeviceFileInfo* out);
    [[nodiscard]] virtual DeviceResult CreateFolder(const WCHAR* parent, const WCHAR* name);
    [[nodiscard]] virtual DeviceResult RenameFolder(const WCHAR* path, const WCHAR* newName);
    [[nodiscard]] virtual DeviceResult DeleteFolder(const WCHAR* path);
    [[nodiscard]] virtual DeviceResult CreateFile(const WCHAR* parent, const WCHAR* name);
    [[nodiscard]] virtual DeviceResult RenameFile(const WCHAR* path, const WCHAR* newName);
    [[nodiscard]] virtual DeviceResult DeleteFile(const WCHAR* path);
    [[nodiscard]] virtual DeviceResult CopyFile(const WCHAR* source, const WCHAR* target,
                                                std::int32_t direction, const WCHAR* displayName);
    virtual void Cancel();
    virtual void ResetCancel();
    // Streams are open file descriptors: -1 (the last error set) when the file cannot be opened.
    virtual int OpenStream(const WCHAR* path, std::int32_t access, std::int32_t creation);
    [[nodiscard]] virtual DeviceResult CloseStream(int stream);
    [[nodiscard]] virtual DeviceResult Read(int stream, void* buffer, std::int32_t size,
                                            std::int32_t* count);
    [[nodiscard]] virtual DeviceResult Write(int stream, const void* buffer, std::int32_t size,
                                             std::int32_t* count);
    [[nodiscard]] virtual DeviceResult Seek(int stream, LONG low, LONG high, std::int32_t origin,
                                            std::int64_t* position);

    // Counts one copy in progress for as long as it lives, however the copy
    // ends.
    class CBusyGuard
    {
    public:
        explicit CBusyGuard(CFileSys& fs) : m_lBusy(fs.m_lBusy) { ++m_lBusy; }
        ~CBusyGuard() { --m_lBusy; }
        CBusyGuard(const CBusyGuard&) = delete;
        CBusyGuard& operator=(const CBusyGuard&) = delete;

    private:
        std::atomic<std::int32_t>& m_lBusy;
    };

    bool IsBusy() const { return m_lBusy.load() > 0; }
    bool IsCancelled() const { return m_lCancel.load() != 0; }
    std::int64_t Notify(std::int32_t event, std::int64_t wParam, std::int64_t lParam) const;
    bool HasCallback() const { return m_pfnCallback != nullptr; }

private:
    DeviceCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    std::atomic<std::int32_t> m_lCancel{0};
    std::atomic<std::int32_t> m_lBusy{0};
};
} // namespace Bulkvault

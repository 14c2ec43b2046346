#pragma once

// One file opened through a Cardsift plug-in for one operation: the
// request is built from the path and, for a device file, its context; the
// plug-in's functions are bound by name at each use, and a missing one makes
// the use fail as if the plug-in had refused.

#include "lib/metadata/MetadataRecords.h"
#include "outside/Cardsift/Cardsift.h"
#include "platform/base/time.h"
#include "platform/module/library.h"

#include <string>

class CPluginFile
{
public:
    CPluginFile(HMODULE plugin, const DeviceFileContext* context, const WCHAR* path);
    ~CPluginFile();
    CPluginFile(const CPluginFile&) = delete;
    CPluginFile& operator=(const CPluginFile&) = delete;

    bool IsOpen() const { return m_hFile != nullptr; }
    NCARDSIFT_HANDLE Handle() const { return m_hFile; }
    HMODULE Module() const { return m_hModule; }
    // Empty when the plug-in cannot say.
    std::u16string ResolvedPath();
    [[nodiscard]] bool Stat(UINT64* size, FILETIME* lastWrite);
    bool IsProtected();

    static PluginFileRequest MakeRequest(const DeviceFileContext* context, const WCHAR* path);

private:
    HMODULE m_hModule;
    NCARDSIFT_HANDLE m_hFile = nullptr;
    std::u16string m_strPath;
};

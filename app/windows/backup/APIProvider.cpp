/*
 * Drives one session of the Packhold library, which is loaded at run time and reached through
 * eight looked-up functions. Create comes first, because it loads the library and opens the
 * session that the other calls pass along; without a session they log the fact and return false.
 * The library answers 0 for success, which becomes true here, and outcomes go to the debug log.
 * The named setters and queries are thin layers over SetParam and GetInfo. Destroy ends the
 * session, unloads the library and deletes the object.
 */
#include "app/windows/backup/APIProvider.h"

#include "app/ui/support/FolderHelpers.h"
#include "app/windows/backup/BRMgtLogger.h"
#include "platform/logging/ledgerline_client.h"

#include <mutex>
#include <string>

// Init hands this value to the library, so it must be set before Init is called. SetOperation does
// not change it.
std::int32_t CurrentBROperation = 0;

// The logger is opened on the first call, once even if several threads arrive together. Whatever
// that call returned is kept for the life of the process.
Ledgerline::ILogger* GetBRMgtLogger()
{
    static std::once_flag once;
    static Ledgerline::ILogger* logger = nullptr;
    std::call_once(once, [] { logger = Ledgerline::OpenLogger(u"BRMgt"); });
    return logger;
}

// All or nothing: if one function is missing, the library is unloaded and m_hModule cleared, so a
// later Create tries again from the start.
bool CAPIProvider::LoadPlugin()
{
    WCHAR folder[MAX_PATH] = {};
    if (!GetAppFolder(folder))
    {
        return false;
    }
    // The name is appended directly, so the folder must already end in a separator.
    m_hModule = platform::module::LoadLibrary(std::u16string(folder) + u"Packhold.dll");
    if (!m_hModule)
    {
        return false;
    }
    // The function type is taken from the member being filled. Only the name is looked up, so the
    // member's declaration must match the library's real signature.
    auto bind = [this](auto& fn, const char* name)
    {
        fn = platform::module::GetProc<std::remove_reference_t<decltype(fn)>>(m_hModule, name);
        return fn != nullptr;
    };
    if (bind(m_pfnCreate, "Packhold_Create") && bind(m_pfnDestroy, "Packhold_Destroy") &&
        bind(m_pfnInit, "Packhold_Init") && bind(m_pfnUnInit, "Packhold_UnInit") &&
        bind(m_pfnSetParam, "Packhold_SetParam") && bind(m_pfnGetInfo, "Packhold_GetInfo") &&
        bind(m_pfnApply, "Packhold_Apply") && bind(m_pfnCancel, "Packhold_Cancel"))
    {
        return true;
    }
    platform::module::FreeLibrary(m_hModule);
    m_hModule = nullptr;
    return false;
}

// If a session exists it is kept and the call succeeds, but the new callback and user pointer are
// not used.
bool CAPIProvider::Create(BRCallback pfnCallback, void* pUser)
{
    if (m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--Create failed: handle has existed");
        return true;
    }
    // The library stays loaded when opening a session fails, so another attempt goes straight to
    // m_pfnCreate.
    if (!m_hModule && !LoadPlugin())
    {
        BRMgtDebug(u"CAPIProvider--LoadPlugin failed");
        return false;
    }
    m_hSession = m_pfnCreate(pfnCallback, pUser);
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--m_pfnCreate failed");
        return false;
    }
    BRMgtDebug(u"CAPIProvider--m_pfnCreate successfully");
    return true;
}

bool CAPIProvider::Init(const WCHAR* pszSource, const WCHAR* pszCabinet, const WCHAR* pszTarget)
{
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--Init failed: handle == NULL");
        return false;
    }
    if (m_pfnInit(m_hSession, pszSource, pszCabinet, pszTarget, CurrentBROperation) != 0)
    {
        BRMgtDebug(u"CAPIProvider--m_pfnInit failed");
        return false;
    }
    BRMgtDebug(u"CAPIProvider--m_pfnInit successfully");
    return true;
}

// What pValue points to depends on lParam: the path and name setters pass the text itself,
// SetOperation the address of a 32-bit integer.
bool CAPIProvider::SetParam(std::int32_t lParam, const void* pValue)
{
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--SetParam failed: handle == NULL");
        return false;
    }
    if (m_pfnSetParam(m_hSession, lParam, pValue) != 0)
    {
        BRMgtDebug(u"CAPIProvider--m_pfnSetParam failed");
        return false;
    }
    BRMgtDebug(u"CAPIProvider--m_pfnSetParam successfully");
    return true;
}

// The record's type must fit lInfo, which nothing here can check; the typed queries below keep the
// two paired.
bool CAPIProvider::GetInfo(std::int32_t lInfo, void* pRecord)
{
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--GetInfo failed: handle == NULL");
        return false;
    }
    if (m_pfnGetInfo(m_hSession, lInfo, pRecord) != 0)
    {
        BRMgtDebug(u"CAPIProvider--m_pfnGetInfo failed");
        return false;
    }
    BRMgtDebug(u"CAPIProvider--m_pfnGetInfo successfully");
    return true;
}

bool CAPIProvider::Apply()
{
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--Apply failed: handle == NULL");
        return false;
    }
    if (m_pfnApply(m_hSession) != 0)
    {
        BRMgtDebug(u"CAPIProvider--m_pfnApply failed");
        return false;
    }
    BRMgtDebug(u"CAPIProvider--m_pfnApply successfully");
    return true;
}

bool CAPIProvider::Cancel()
{
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--Cancel failed: handle == NULL");
        return false;
    }
    if (m_pfnCancel(m_hSession) != 0)
    {
        BRMgtDebug(u"CAPIProvider--m_pfnCancel failed");
        return false;
    }
    BRMgtDebug(u"CAPIProvider--m_pfnCancel successfully");
    return true;
}

// Checks the session before SetParam does, so that the log names the setter that was called. A
// refusal by the library is logged in SetParam alone.
bool CAPIProvider::Setter(std::int32_t lParam, const void* pValue, const WCHAR* pszName)
{
    if (!m_hSession)
    {
        BRMgtDebug(u"CAPIProvider--%s failed: handle == NULL", pszName);
        return false;
    }
    if (!SetParam(lParam, pValue))
    {
        return false;
    }
    BRMgtDebug(u"CAPIProvider--%s successfully", pszName);
    return true;
}

bool CAPIProvider::SetSourcePath(const WCHAR* pszPath)
{
    return Setter(enumCabinetParam_SourcePath, pszPath, u"SetSourcePath");
}

bool CAPIProvider::SetCabinetName(const WCHAR* pszName)
{
    return Setter(enumCabinetParam_Cabinet, pszName, u"SetCabinetName");
}

bool CAPIProvider::SetTargetPath(const WCHAR* pszPath)
{
    return Setter(enumCabinetParam_TargetPath, pszPath, u"SetTargetPath");
}

bool CAPIProvider::SetOperation(std::int32_t lOperation)
{
    // Passes the address of the parameter, which is valid only until this call returns.
    return Setter(enumCabinetParam_Operation, &lOperation, u"SetOperation");
}

// Leaves the session check to GetInfo; a failure is therefore logged twice, first with its cause
// and then with the query's name.
bool CAPIProvider::Question(std::int32_t lInfo, void* pRecord, const WCHAR* pszName)
{
    if (!GetInfo(lInfo, pRecord))
    {
        BRMgtDebug(u"CAPIProvider--%s failed", pszName);
        return false;
    }
    BRMgtDebug(u"CAPIProvider--%s successfully", pszName);
    return true;
}

bool CAPIProvider::GetLastBackupInfo(LastBackupInfo* pInfo)
{
    return Question(enumCabinetInfo_LastBackup, pInfo, u"GetLastBackupInfo");
}

bool CAPIProvider::GetDiskSpaceInfo(DiskSpaceInfo* pInfo)
{
    return Question(enumCabinetInfo_DiskSpace, pInfo, u"GetDiskSpaceInfo");
}

bool CAPIProvider::GetEstimatedInfo(EstimatedInfo* pInfo)
{
    return Question(enumCabinetInfo_Estimated, pInfo, u"GetEstimatedInfo");
}

// Also works when Create failed or was never called, since each part is released only if present.
// The object must have been made with new, and its pointer is dead afterwards.
void CAPIProvider::Destroy()
{
    if (m_hSession)
    {
        // The session goes before the library, whose code these calls run. Their results are
        // ignored so that the release continues regardless.
        static_cast<void>(m_pfnUnInit(m_hSession));
        static_cast<void>(m_pfnDestroy(m_hSession));
        m_hSession = nullptr;
    }
    if (m_hModule)
    {
        platform::module::FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    delete this;
}

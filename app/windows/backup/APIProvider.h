#pragma once

// The program's binding of the backup cabinet library Packhold: loads it
// from the program folder, binds its eight functions by name and holds one
// session. Every operation but Create and Destroy fails without calling
// Packhold while no session is held; every call is logged ("BRMgt").
//
// No lock: the choice window uses its instance on the UI thread only; the
// progress window's worker thread runs Init, the questions and Apply while
// the UI thread may only Cancel, and Destroy comes after the worker ended.

#include "outside/Packhold/PackholdRecords.h"
#include "platform/module/library.h"

// The operation of the processor that exists at the moment (or the last
// one): 0 before any, 1 backup, 2 restore.
extern std::int32_t CurrentBROperation;

class CAPIProvider
{
public:
    [[nodiscard]] bool LoadPlugin();
    [[nodiscard]] bool Create(BRCallback pfnCallback, void* pUser);
    [[nodiscard]] bool Init(const WCHAR* pszSource, const WCHAR* pszCabinet,
                            const WCHAR* pszTarget);
    [[nodiscard]] bool SetParam(std::int32_t lParam, const void* pValue);
    [[nodiscard]] bool GetInfo(std::int32_t lInfo, void* pRecord);
    [[nodiscard]] bool Apply();
    [[nodiscard]] bool Cancel();
    [[nodiscard]] bool SetSourcePath(const WCHAR* pszPath);
    [[nodiscard]] bool SetCabinetName(const WCHAR* pszName);
    [[nodiscard]] bool SetTargetPath(const WCHAR* pszPath);
    [[nodiscard]] bool SetOperation(std::int32_t lOperation);
    [[nodiscard]] bool GetLastBackupInfo(LastBackupInfo* pInfo);
    [[nodiscard]] bool GetDiskSpaceInfo(DiskSpaceInfo* pInfo);
    [[nodiscard]] bool GetEstimatedInfo(EstimatedInfo* pInfo);
    // Ends the session, frees the library and the instance itself.
    void Destroy();

    bool HasSession() const { return m_hSession != nullptr; }

private:
    bool Setter(std::int32_t lParam, const void* pValue, const WCHAR* pszName);
    bool Question(std::int32_t lInfo, void* pRecord, const WCHAR* pszName);

    PackholdHandle m_hSession = nullptr;
    HMODULE m_hModule = nullptr;
    PFN_Packhold_Create m_pfnCreate = nullptr;
    PFN_Packhold_Destroy m_pfnDestroy = nullptr;
    PFN_Packhold_Init m_pfnInit = nullptr;
    PFN_Packhold_UnInit m_pfnUnInit = nullptr;
    PFN_Packhold_SetParam m_pfnSetParam = nullptr;
    PFN_Packhold_GetInfo m_pfnGetInfo = nullptr;
    PFN_Packhold_Apply m_pfnApply = nullptr;
    PFN_Packhold_Cancel m_pfnCancel = nullptr;
};

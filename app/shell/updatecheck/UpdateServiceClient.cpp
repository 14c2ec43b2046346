/*
 * Binds the update service's library at run time and turns its answers into plain records. The
 * constructor loads it, and the client counts as ready only once all six functions and a manager
 * were obtained; without that the queries answer by themselves. HasUpdate fetches and keeps the
 * service's information and GetUpdateList copies from what was kept, so HasUpdate has to come
 * first. CheckForProgramUpdate runs the network test, the query and the copy in that order.
 */
#include "app/shell/updatecheck/UpdateServiceClient.h"

#include "outside/Renewgate/Renewgate.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"

#include <algorithm>
#include <cstring>

namespace
{
// Copies a text field that need not be terminated within its size.
template <std::size_t N>
void CopyBounded(char16_t (&target)[N], const char16_t (&source)[N])
{
    // The search stops one short of N, so at most N - 1 characters are copied and the fill writes
    // at least one terminator: 64 characters without one become 63 and a zero.
    const char16_t* end = std::find(source, source + N - 1, u'\0');
    std::fill(std::copy(source, end, target), target + N, u'\0');
}
} // namespace

CUpdateServiceClient::CUpdateServiceClient()
{
    Load();
}

CUpdateServiceClient::~CUpdateServiceClient()
{
    Unload();
}

void CUpdateServiceClient::Load()
{
    if (m_bReady)
    {
        return;
    }
    m_hLibrary = platform::module::LoadLibrary("Renewgate.dll");
    if (m_hLibrary)
    {
        using platform::module::GetProc;
        (m_pfnCreate = GetProc<CreateFn>(m_hLibrary, "NCreateUpdateMgtEx")) &&
            (m_pfnDestroy = GetProc<DestroyFn>(m_hLibrary, "NDestoryUpdateMgt")) &&
            (m_pfnCheckNetwork = GetProc<NetworkFn>(m_hLibrary, "CheckNetworkConnection")) &&
            (m_pfnGetInfo = GetProc<GetInfoFn>(m_hLibrary, "NGetUpdateInfo")) &&
            (m_pfnRelease = GetProc<ReleaseFn>(m_hLibrary, "NReleaseUpdateIfo")) &&
            (m_pfnCancel = GetProc<CancelFn>(m_hLibrary, "NCancelUpdate"));
        // Each lookup runs only if the one before it succeeded, so this last pointer is assigned
        // only when the other five were found.
        if (m_pfnCancel)
        {
            // The manager is written before the flag, so a thread that sees the flag set in Cancel
            // also sees the manager.
            m_bReady = m_pfnCreate(&m_pManager, 0, this, 0) == 0 && m_pManager;
            if (!m_bReady)
            {
                m_pManager = nullptr;
            }
        }
    }
    if (!m_bReady && m_hLibrary)
    {
        platform::module::FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

void CUpdateServiceClient::ReleaseInfo()
{
    if (m_pInfo)
    {
        m_pfnRelease(m_pInfo);
        m_pInfo = nullptr;
    }
}

// Information and manager are given back through functions inside the library, so the library is
// freed last. A second call finds flag and handle cleared and does nothing.
void CUpdateServiceClient::Unload()
{
    if (m_bReady)
    {
        ReleaseInfo();
        m_pfnDestroy(m_pManager);
        m_pManager = nullptr;
        m_bReady = false;
    }
    if (m_hLibrary)
    {
        platform::module::FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

int CUpdateServiceClient::CheckNetworkConnection()
{
    return m_bReady ? m_pfnCheckNetwork() : -1;
}

bool CUpdateServiceClient::HasUpdate()
{
    if (!m_bReady)
    {
        return false;
    }
    // The earlier information goes back first: at most one is held, and a failed query leaves none
    // for GetUpdateList.
    ReleaseInfo();
    RenewgateUpdateInfo* info = nullptr;
    if (m_pfnGetInfo(m_pManager, &info, 0) != 0)
    {
        return false;
    }
    m_pInfo = info;
    return info && info->count != 0 && info->entries;
}

bool CUpdateServiceClient::GetUpdateList(std::vector<UpdateRecord>& records)
{
    records.clear();
    if (!m_bReady || !m_pInfo || m_pInfo->count == 0 || !m_pInfo->entries)
    {
        return false;
    }
    for (std::uint32_t i = 0; i < m_pInfo->count; ++i)
    {
        const RenewgateEntry* entry = m_pInfo->entries[i];
        if (!entry)
        {
            continue;
        }
        UpdateRecord record{};
        CopyBounded(record.name, entry->name);
        record.value = entry->value;
        CopyBounded(record.text, entry->text);
        CopyBounded(record.version, entry->version);
        record.kind = entry->kind;
        record.value2 = entry->value2;
        record.flag1 = 1;
        record.flag2 = 1;
        record.state = record.kind == 0 || record.kind == 1 ? 1 : 3;
        records.push_back(record);
    }
    return true;
}

void CUpdateServiceClient::Cancel()
{
    if (m_bReady)
    {
        m_pfnCancel(m_pManager);
    }
}

UpdateCheckResult CheckForProgramUpdate(CUpdateServiceClient& client)
{
    // updateAvailable starts out true, so each path that ends without a list has to clear it.
    UpdateCheckResult result;
    const int network = client.IsReady() ? client.CheckNetworkConnection() : -1;
    if (network != 0)
    {
        ++result.errorCount;
        result.updateAvailable = false;
        result.serverUnset = network == enumRenewgateConnection_NoServerSet;
    }
    else if (client.HasUpdate())
    {
        if (!client.GetUpdateList(result.updates))
        {
            result.updateAvailable = false;
        }
    }
    else
    {
        result.updateAvailable = false;
    }
    return result;
}

std::filesystem::path UpdateServiceSettingsFile()
{
    const std::filesystem::path file = platform::fs::ProgramFolder() / "Renewgate.ini";
    std::error_code error;
    // Resolves links and accepts a file that does not exist; on an error the unresolved path is
    // returned.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(file, error);
    return error ? file : resolved;
}

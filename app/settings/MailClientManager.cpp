/*
 * Keeps the process's one list of PC mail clients and their address books, read through a COM
 * server object. GetInstance makes the manager and runs Init once the profile has contacts sync;
 * Init asks the server for the client names, opens their books, keeps the clients that set up and
 * finds the default among them. Refresh empties the list and reads it again through the same
 * server object. One mutex guards the instance pointer; Init, Refresh and Clear take no lock
 * themselves and rely on their caller for it.
 */
#include "app/settings/MailClientManager.h"

#include "app/settings/ProfileMgt.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/SystemQueries.h"
#include "platform/base/case.h"
#include "platform/com/creation.h"
#include "platform/com/safearray.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <filesystem>
#include <mutex>

namespace
{
std::mutex g_mailClientLock;
CMailClientManager* g_mailClient = nullptr;
constexpr DWORD kAnyContext = 0x17;
} // namespace

CMailClientManager* CMailClientManager::GetInstance()
{
    // Held through creation and Init, so two first callers cannot both make a manager. The mutex
    // is not recursive: nothing reached from Init may call GetInstance, Existing or Destroy.
    std::lock_guard guard(g_mailClientLock);
    if (g_mailClient == nullptr)
    {
        auto* manager = new CMailClientManager;
        if (!manager->CreateManager())
        {
            delete manager;
            return nullptr;
        }
        g_mailClient = manager;
    }
    // A manager made while the profile has no contacts sync is returned without clients, and a
    // later call sets it up once the profile has it. When Init fails the manager is dropped, so
    // this call returns null and the next one starts afresh.
    if (!g_mailClient->m_bInitialised && CProfileMgt::GetInstance()->IsSupportPIMSync() &&
        !g_mailClient->Init())
    {
        delete g_mailClient;
        g_mailClient = nullptr;
    }
    return g_mailClient;
}

CMailClientManager* CMailClientManager::Existing()
{
    std::lock_guard guard(g_mailClientLock);
    return g_mailClient;
}

void CMailClientManager::Destroy()
{
    std::lock_guard guard(g_mailClientLock);
    delete std::exchange(g_mailClient, nullptr);
}

CMailClientManager::~CMailClientManager()
{
    Clear();
}

bool CMailClientManager::CreateManager()
{
    m_pManager = nullptr;
    return SUCCEEDED(platform::com::CoCreateInstance(CLSID_NAddrBookManager, nullptr, kAnyContext,
                                                     INAddrBookManager::iid,
                                                     m_pManager.ReceiveVoid())) &&
           m_pManager;
}

void CMailClientManager::Clear()
{
    // m_pDefault points into m_clients, so it is cleared before the clients go. m_pManager stays
    // for the next Init.
    m_pDefault = nullptr;
    m_clients.clear();
    m_bInitialised = false;
}

void CMailClientManager::Refresh()
{
    SyncMgtDebug(u"CMailClientManager::Refresh");
    Clear();
    (void)Init();
}

bool CMailClientManager::Init()
{
    SyncMgtDebug(u"CMailClientManager::Init");
    HRESULT last = S_OK;
    SAFEARRAY* names = nullptr;
    if (!m_pManager && !CreateManager())
    {
        last = E_FAIL;
    }
    else if (FAILED(last = m_pManager->GetAllMailClients(&names)) || names == nullptr)
    {
        last = FAILED(last) ? last : E_FAIL;
    }
    else
    {
        const auto* clients = static_cast<const BSTR*>(names->pvData);
        // Each name is a view of a string the array owns, so no view may be used after
        // SafeArrayDestroy below.
        for (ULONG i = 0; i < names->rgsabound[0].cElements; ++i)
        {
            const std::u16string_view name = platform::com::BstrView(clients[i]);
            if (platform::base::EqualsNoCase(name, u"Windows Mail") && !IsWindowsMailInstalled())
            {
                continue;
            }
            platform::com::ComPtr<INAddrBook> book;
            if (FAILED(m_pManager->GetAddrBook(clients[i], book.Receive())) || !book)
            {
                continue;
            }
            const std::u16string text(name);
            // The index is the place the client will take in m_clients, not its place among the
            // names: if the second of three names is skipped, the third gets index 1.
            auto client = std::make_unique<CMailClient>(text.c_str(), book.Get(),
                                                        static_cast<INT32>(m_clients.size()));
            if (client->Init())
            {
                SyncMgtDebug(u"ulMailIndex=%d, pClient =0x%p ", static_cast<int>(m_clients.size()),
                             static_cast<const void*>(client.get()));
                m_clients.push_back(std::move(client));
            }
        }
        platform::com::SafeArrayDestroy(names);
        platform::com::Bstr defaultName;
        // This result replaces the one from GetAllMailClients and decides what Init returns. A
        // default that is not among the kept clients is no failure; m_pDefault then stays null.
        last = m_pManager->GetDefaultMailClient(defaultName.Receive());
        if (SUCCEEDED(last))
        {
            for (const auto& client : m_clients)
            {
                if (platform::base::EqualsNoCase(client->Name(), defaultName.View()))
                {
                    m_pDefault = client.get();
                    break;
                }
            }
        }
    }
    m_bInitialised = true;
    SyncMgtDebug(u"m_vctMailClient.szie=%d", static_cast<int>(m_clients.size()));
    return SUCCEEDED(last);
}

std::u16string ShownMailClientName(const std::u16string& client)
{
    if (platform::base::EqualsNoCase(client, kDesktopBookClient))
    {
        return u"Desktop address book";
    }
    if (platform::base::EqualsNoCase(client, kFolderBookClient) ||
        platform::base::EqualsNoCase(client, u"Windows Mail"))
    {
        return u"vCard folder";
    }
    return client;
}

std::u16string MailClientOfOlderIndex(std::uint32_t index, bool desktopListed)
{
    return index == 1 || !desktopListed ? kFolderBookClient : kDesktopBookClient;
}

bool IsWindowsMailInstalled()
{
    const int version = GetOSVersionClass();
    if (version != 1 && version != 2)
    {
        return false;
    }
    for (platform::fs::KnownFolder folder :
         {platform::fs::KnownFolder::ProgramFiles, platform::fs::KnownFolder::ProgramFilesX86})
    {
        const auto base = platform::fs::GetKnownFolder(folder);
        std::error_code error;
        // With the error_code overload a path that cannot be examined counts as not installed
        // instead of throwing.
        if (base && std::filesystem::is_regular_file(*base / "Windows Mail" / "WinMail.exe", error))
        {
            return true;
        }
    }
    return false;
}

void RefreshMailClients()
{
    std::lock_guard guard(g_mailClientLock);
    // A manager that was never set up is left alone, so a refresh does not read address books for
    // a profile without contacts sync.
    if (g_mailClient != nullptr && g_mailClient->IsInitialised())
    {
        g_mailClient->Refresh();
    }
}

void DestroyMailClients()
{
    CMailClientManager::Destroy();
}

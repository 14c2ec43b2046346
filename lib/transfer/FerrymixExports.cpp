#include "lib/transfer/Ferrymix.h"
#include "lib/transfer/FerrymixSession.h"
#include "platform/logging/ledgerline_client.h"

#include <mutex>
#include <new>

namespace
{
// The library's logger, bound by the first session and released after the
// last one.
std::mutex g_loggerLock;
int g_sessions = 0;
Ledgerline::ILogger* g_pLogger = nullptr;

Ledgerline::ILogger* EnterSession()
{
    std::lock_guard guard(g_loggerLock);
    ++g_sessions;
    if (g_pLogger == nullptr)
    {
        g_pLogger = Ledgerline::OpenLogger(u"Ferrymix");
    }
    return g_pLogger;
}

void LeaveSession()
{
    std::lock_guard guard(g_loggerLock);
    if (--g_sessions <= 0)
    {
        g_sessions = 0;
        if (g_pLogger != nullptr)
        {
            g_pLogger->Release();
            g_pLogger = nullptr;
        }
    }
}

CFerrymixSession* Session(std::int64_t handle)
{
    if (static_cast<std::uint32_t>(handle) == 0)
    {
        return nullptr;
    }
    return reinterpret_cast<CFerrymixSession*>(static_cast<std::intptr_t>(handle));
}
} // namespace

CORVANA_EXPORT std::int64_t NFerrymix_Create(const TransferSessionInfo* info,
                                             TransferProgressCallback callback,
                                             std::int64_t userData)
{
    Ledgerline::ILogger* logger = EnterSession();
    if (logger != nullptr)
    {
        logger->Debug(u"NFerrymix_Create Enter...");
    }
    if (info == nullptr)
    {
        LeaveSession();
        return 0;
    }
    auto* session = new (std::nothrow) CFerrymixSession(info, callback, userData, logger);
    if (session == nullptr)
    {
        if (logger != nullptr)
        {
            logger->Error(u"new CFerrymixSession out of memory");
        }
        LeaveSession();
        return 0;
    }
    if (!session->Init())
    {
        delete session;
        if (logger != nullptr)
        {
            logger->Error(u"CFerrymixSession::Init failed");
        }
        LeaveSession();
        return 0;
    }
    if (logger != nullptr)
    {
        logger->Debug(u"NFerrymix_Create Leave...");
    }
    return reinterpret_cast<std::int64_t>(session);
}

CORVANA_EXPORT BYTE NFerrymix_ResetProperty(std::int64_t handle, const TransferSessionInfo* info)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr && session->ResetProperty(info) ? 1 : 0;
}

CORVANA_EXPORT std::int64_t NFerrymix_AddTransferItem(std::int64_t handle,
                                                      const TransferItemDesc* desc,
                                                      std::int32_t checkDuplicate,
                                                      std::int32_t* duplicate)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr ? session->AddItem(0, 0, desc, checkDuplicate != 0, duplicate) : 0;
}

CORVANA_EXPORT std::int64_t NFerrymix_AddTransferItemByItemID(std::int64_t handle,
                                                              std::int64_t itemId,
                                                              const TransferItemDesc* desc,
                                                              std::int32_t checkDuplicate,
                                                              std::int32_t* duplicate)
{
    CFerrymixSession* session = Session(handle);
    if (session == nullptr || itemId == 0)
    {
        return 0;
    }
    return session->AddItem(itemId, 0, desc, checkDuplicate != 0, duplicate);
}

CORVANA_EXPORT std::int64_t NFerrymix_AddItemByGroupID(std::int64_t handle, std::int64_t itemId,
                                                       std::int64_t groupId,
                                                       const TransferItemDesc* desc,
                                                       std::int32_t checkDuplicate,
                                                       std::int32_t* duplicate)
{
    CFerrymixSession* session = Session(handle);
    if (session == nullptr || desc == nullptr || itemId <= 0 || groupId <= 0)
    {
        return 0;
    }
    return session->AddItem(itemId, groupId, desc, checkDuplicate != 0, duplicate);
}

CORVANA_EXPORT BYTE NFerrymix_RemoveTransferItem(std::int64_t handle, std::int64_t itemId)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr && session->RemoveItem(itemId) ? 1 : 0;
}

CORVANA_EXPORT BYTE NFerrymix_RemoveGroup(std::int64_t handle, std::int64_t groupId)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr && groupId > 0 && session->RemoveGroup(groupId) ? 1 : 0;
}

CORVANA_EXPORT BYTE NFerrymix_Start(std::int64_t handle)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr && session->Start() ? 1 : 0;
}

CORVANA_EXPORT BYTE NFerrymix_Cancel(std::int64_t handle)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr && session->Cancel() ? 1 : 0;
}

CORVANA_EXPORT void NFerrymix_Destory(std::int64_t handle)
{
    if (g_pLogger != nullptr)
    {
        g_pLogger->Debug(u"NFerrymix_Destory Enter...");
    }
    CFerrymixSession* session = Session(handle);
    if (session == nullptr)
    {
        return;
    }
    delete session;
    if (g_pLogger != nullptr)
    {
        g_pLogger->Debug(u"NFerrymix_Destory Leave...");
    }
    LeaveSession();
}

CORVANA_EXPORT BYTE NFerrymix_CheckTransferFileName(std::int64_t handle,
                                                    const TransferItemDesc* desc, WCHAR* name,
                                                    std::int32_t size)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr && session->CheckTransferFileName(desc, name, size) ? 1 : 0;
}

CORVANA_EXPORT std::int64_t NFerrymix_GetItemID(std::int64_t handle)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr ? session->NewItemId() : 0;
}

CORVANA_EXPORT std::int32_t NFerrymix_SetSourceInfos(std::int64_t handle, std::int64_t value1,
                                                     std::int64_t value2)
{
    CFerrymixSession* session = Session(handle);
    if (session != nullptr)
    {
        session->SetSourceInfos(value1, value2);
    }
    return 0;
}

CORVANA_EXPORT std::int64_t NFerrymix_GetGroupID(std::int64_t handle, std::int32_t expected)
{
    CFerrymixSession* session = Session(handle);
    return session != nullptr ? session->NewGroup(expected) : 0;
}

CORVANA_EXPORT std::int64_t NFerrymix_AddWebItemByGroupID(std::int64_t handle, std::int64_t itemId,
                                                          std::int64_t groupId, std::int32_t kind,
                                                          const WebUploadRequest* request)
{
    CFerrymixSession* session = Session(handle);
    if (session == nullptr || request == nullptr || itemId <= 0 || groupId <= 0)
    {
        return 0;
    }
    return session->AddWebItem(itemId, groupId, kind, request);
}

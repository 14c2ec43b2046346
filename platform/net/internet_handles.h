#pragma once

// The objects behind the WinINet handles: a session, the connections made
// from it and the requests made from those. A child holds its parent (its
// settings stay readable while it lives); a parent knows its children only
// weakly, to close them with itself. Handles live in one process-wide
// table; closing takes an object out of the table and aborts what runs on
// it, and the object goes when the last call that found it returns.

#include "platform/base/handle_table.h"
#include "platform/net/http_transfer.h"
#include "platform/net/wininet.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net
{
enum class HandleKind
{
    Session,
    Connection,
    Request,
};

class CInternetHandle
{
public:
    CInternetHandle(HandleKind kind, std::shared_ptr<CInternetHandle> parent)
        : m_kind(kind), m_parent(std::move(parent))
    {
    }
    virtual ~CInternetHandle() = default;
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;

    HandleKind Kind() const { return m_kind; }
    HINTERNET Handle() const { return m_handle; }
    void SetHandle(HINTERNET handle) { m_handle = handle; }
    const std::shared_ptr<CInternetHandle>& Parent() const { return m_parent; }

    // False for an option that is no time-out.
    bool SetTimeout(DWORD option, DWORD milliseconds);
    // This handle's own value, else its parent's, else the default; 0 for none.
    DWORD Timeout(DWORD option) const;

    void AddChild(const std::shared_ptr<CInternetHandle>& child);
    std::vector<std::shared_ptr<CInternetHandle>> Children();
    // Wakes a call blocked on this handle; it then fails as cancelled.
    virtual void Abort() {}

private:
    static std::optional<std::size_t> TimeoutSlot(DWORD option);

    const HandleKind m_kind;
    const std::shared_ptr<CInternetHandle> m_parent;
    HINTERNET m_handle = nullptr;
    mutable std::mutex m_lock;
    std::optional<DWORD> m_timeouts[3];
    std::vector<std::weak_ptr<CInternetHandle>> m_children;
};

class CInternetSession : public CInternetHandle
{
public:
    CInternetSession() : CInternetHandle(HandleKind::Session, nullptr) {}

    std::string m_strAgent;
    ProxyRule m_proxyRule = ProxyRule::Preconfigured;
    std::string m_strProxy;
    std::string m_strProxyBypass;
};

class CInternetConnection : public CInternetHandle
{
public:
    explicit CInternetConnection(std::shared_ptr<CInternetHandle> session)
        : CInternetHandle(HandleKind::Connection, std::move(session))
    {
    }
    const CInternetSession& Session() const
    {
        return static_cast<const CInternetSession&>(*Parent());
    }

    std::string m_strHost;
    INTERNET_PORT m_nPort = INTERNET_DEFAULT_HTTP_PORT;
    std::string m_strUserName;
    std::string m_strPassword;
};

class CHttpRequest : public CInternetHandle
{
public:
    explicit CHttpRequest(std::shared_ptr<CInternetHandle> connection)
        : CInternetHandle(HandleKind::Request, std::move(connection))
    {
    }
    const CInternetConnection& Connection() const
    {
        return static_cast<const CInternetConnection&>(*Parent());
    }
    void Abort() override { m_transfer.Abort(); }

    // Calls on one request are serialised; Abort does not wait for them.
    std::mutex m_callLock;
    std::string m_strVerb;
    std::string m_strObject;
    std::string m_strVersion;
    std::string m_strReferrer;
    std::vector<std::string> m_acceptTypes;
    DWORD m_dwFlags = 0;
    std::vector<std::pair<std::string, std::string>> m_headers;
    CHttpTransfer m_transfer;
};

using InternetHandleTable = base::HandleTable<HINTERNET, CInternetHandle>;
InternetHandleTable& InternetHandles();
} // namespace platform::net

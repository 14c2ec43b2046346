/*
 * Finds out which address-book back ends are present and creates the book objects. Listing the
 * clients and choosing the default both probe the vCard folder and the desktop service on the
 * spot. The two methods that return a book only map a name or a type to a class id and go through
 * CreateAndInit, without asking those probes first.
 */
#include "server/addressbook/AddrBookManager.h"

#include "platform/base/case.h"
#include "platform/com/com_ptr.h"
#include "server/addressbook/EdsLibrary.h"
#include "server/addressbook/MapiHelper.h"
#include "server/addressbook/RolodeckClasses.h"
#include "server/addressbook/RolodeckCommon.h"
#include "server/addressbook/VCardFolder.h"

#include <cstdlib>
#include <vector>

using platform::com::ComPtr;

namespace
{
// Whether the address-book service answers: the library is there, a
// session bus is there and its source registry comes up.
bool ServiceAnswers()
{
    // A session bus is there when its address is given or its socket is in
    // the runtime folder; none is started to ask (no autolaunch).
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    // An empty variable counts as unset. With no bus address and a runtime folder of
    // /run/user/1000, the socket looked for is /run/user/1000/bus. The error_code overload turns a
    // failed lookup into "not there" instead of an exception.
    if ((!bus || !*bus) &&
        (!runtime || !*runtime ||
         !std::filesystem::exists(std::filesystem::path(runtime) / "bus", error)))
    {
        return false;
    }
    const bool held = CMapiHelper::Init();
    bool answers = false;
    // The registry and the error are both released through this table, so that has to happen
    // before Uninit.
    if (const EdsFunctions* eds = held ? CMapiHelper::Functions() : nullptr)
    {
        GError* error = nullptr;
        if (ESourceRegistry* registry = eds->e_source_registry_new_sync(nullptr, &error))
        {
            answers = true;
            eds->g_object_unref(registry);
        }
        if (error)
        {
            RolodeckLog(u"CNAddrBookManager:: the address-book service does not answer");
            eds->g_error_free(error);
        }
    }
    CMapiHelper::Uninit();
    return answers;
}

bool FolderExists()
{
    std::error_code error;
    // A missing folder and a failed query both give false; nothing is thrown.
    return std::filesystem::is_directory(CWABHelper::FolderPath(), error);
}

// Writes ppAddrBook only after both creation and InternalInit succeed, and then hands its
// reference to the caller. On failure the ComPtr releases the new object and the caller's pointer
// is left alone, which is why both callers null it first.
[[nodiscard]] HRESULT CreateAndInit(REFCLSID clsid, INAddrBook** ppAddrBook)
{
    ComPtr<INAddrBook> book;
    HRESULT hr = CreateRolodeckObject(clsid, INAddrBook::iid, book.ReceiveVoid());
    if (FAILED(hr))
    {
        return hr;
    }
    BOOL state = 0;
    hr = book->InternalInit(&state);
    if (FAILED(hr))
    {
        return hr;
    }
    *ppAddrBook = book.Detach();
    return S_OK;
}
} // namespace

HRESULT CNAddrBookManager::GetAllMailClients(SAFEARRAY** arrMailClients)
{
    if (!arrMailClients)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CNAddrBookManager::GetAllMailClients");
    std::vector<std::u16string> clients;
    // The order matters: GetDefaultMailClient makes the same choice, folder first, and the two
    // must agree.
    if (FolderExists())
    {
        clients.emplace_back(kSystemBookClient);
    }
    if (ServiceAnswers())
    {
        clients.emplace_back(kOutlookClient);
    }
    for (const std::u16string& client : clients)
    {
        RolodeckLog(u"MailClient:%s", client.c_str());
    }
    *arrMailClients = StringArrayOf(clients);
    return *arrMailClients ? S_OK : E_OUTOFMEMORY;
}

// The service is probed only when the folder is missing, which spares a registry connection
// otherwise. With neither present the client is an empty string, which is not an error in itself.
HRESULT CNAddrBookManager::GetDefaultMailClient(BSTR* pbstrDefaultClient)
{
    if (!pbstrDefaultClient)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CNAddrBookManager::GetDefaultMailClient");
    // The first one listed: the folder's, else the desktop's.
    std::u16string client = FolderExists()     ? kSystemBookClient
                            : ServiceAnswers() ? kOutlookClient
                                               : u"";
    RolodeckLog(u"DefaultMailClient:%s", client.c_str());
    *pbstrDefaultClient = platform::com::AllocBstr(client);
    return *pbstrDefaultClient ? S_OK : E_OUTOFMEMORY;
}

HRESULT CNAddrBookManager::GetAddrBook(BSTR bstrMailClient, INAddrBook** ppAddrBook)
{
    if (!bstrMailClient || !ppAddrBook)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CNAddrBookManager::GetAddrBook:%s", bstrMailClient);
    *ppAddrBook = nullptr;
    const std::u16string_view name = platform::com::BstrView(bstrMailClient);
    // A name that matches neither kind leaves S_OK with a null book, so callers have to test the
    // pointer as well as the result.
    HRESULT hr = S_OK;
    if (platform::base::EqualsNoCase(name, u"Microsoft Outlook"))
    {
        hr = CreateAndInit(CLSID_MAPIAddrBook, ppAddrBook);
    }
    else if (platform::base::EqualsNoCase(name, u"Windows Mail") ||
             platform::base::EqualsNoCase(name, u"Outlook Express"))
    {
        hr = CreateAndInit(CLSID_WABAddrBook, ppAddrBook);
    }
    // The cast through 32 unsigned bits prevents sign extension: E_FAIL prints as 80004005, not as
    // FFFFFFFF80004005, where pointers have 64 bits.
    RolodeckLog(
        u"CNAddrBookManager::GetAddrBook: hr = 0x%p",
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(hr))));
    return hr;
}

HRESULT CNAddrBookManager::GetAddrBookByType(AddrBookType type, INAddrBook** ppAddrBook)
{
    if (!ppAddrBook)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CNAddrBookManager::GetAddrBookByType:%d", static_cast<int>(type));
    *ppAddrBook = nullptr;
    HRESULT hr;
    // Switching on the plain number sends values outside the enumeration to the default case,
    // which fails with the book still null.
    switch (static_cast<std::uint32_t>(type))
    {
    case AddrBookType_Outlook:
        hr = CreateAndInit(CLSID_MAPIAddrBook, ppAddrBook);
        break;
    case AddrBookType_OutlookExpress:
    case AddrBookType_WinMail:
    case AddrBookType_WinContacts:
        hr = CreateAndInit(CLSID_WABAddrBook, ppAddrBook);
        break;
    default:
        hr = E_FAIL;
    }
    RolodeckLog(
        u"CNAddrBookManager::GetAddrBookByType:%p",
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(hr))));
    return hr;
}

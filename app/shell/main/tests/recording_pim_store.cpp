// A PIM store of the tests' own, registered in place of Planwell's
// PimManagement: it keeps the user name and password it was opened with,
// which the test takes with RecordingPimStore_Opened, and answers the other
// calls of the main program's start with success and nothing.

#include "platform/base/export.h"
#include "platform/com/server_exports.h"
#include "server/pim/PlanwellLib.h"

#include <mutex>
#include <string>

namespace
{
// Guards both strings below as a pair, so that a test never takes the user name of one open with
// the password of another.
std::mutex g_lock;
std::u16string g_user;
std::u16string g_password;

// A null BSTR counts as empty text, since building a std::u16string from a null pointer is
// undefined. The text is copied up to its first null character, so the result does not depend on
// the caller's string afterwards.
std::u16string TextOf(BSTR text)
{
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// Defines an override that returns E_NOTIMPL and leaves its out parameters as they were. The
// parameter types go in as variadic arguments, because a signature such as UINT, LCID, ITypeInfo**
// holds commas.
#define RECORDING_PIM_UNUSED(method, ...)                                                          \
    HRESULT method(__VA_ARGS__) override                                                           \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }

class CRecordingManagement : public platform::com::ObjectRoot, public IPimManagement
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IPimManagement>;

    HRESULT OpenPimDatabase(LONG*, BSTR bstrUser, BSTR bstrPwd, BSTR) override
    {
        // Both strings change under one lock, and a later open replaces what an earlier one left.
        std::lock_guard guard(g_lock);
        g_user = TextOf(bstrUser);
        g_password = TextOf(bstrPwd);
        return S_OK;
    }
    HRESULT ClosePimDatabase(LONG*) override { return S_OK; }
    HRESULT SetCurrentProfile(LONG*, BSTR) override { return S_OK; }
    // Succeeds with a null interface, so a caller has to look at the pointer as well as the
    // result.
    HRESULT GetProfileAccess(LONG*, IProfileAccess** access) override
    {
        *access = nullptr;
        return S_OK;
    }
    RECORDING_PIM_UNUSED(GetTypeInfoCount, UINT*)
    RECORDING_PIM_UNUSED(GetTypeInfo, UINT, LCID, ITypeInfo**)
    RECORDING_PIM_UNUSED(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    RECORDING_PIM_UNUSED(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                         UINT*)
    RECORDING_PIM_UNUSED(IsOpenPimDatabase, LONG*, VARIANT_BOOL*)
    RECORDING_PIM_UNUSED(GetAccessInterface, LONG*, GUID*, void**)
    RECORDING_PIM_UNUSED(GetSyncOption, LONG*, ISyncOption**)
    RECORDING_PIM_UNUSED(GetMostFrequentlyPlayedMusic, LONG*, IMostFrequentlyPlayedMusic**)
    RECORDING_PIM_UNUSED(GetMostFrequentlyPlayedPodcast, LONG*, IMostFrequentlyPlayedPodcast**)
    RECORDING_PIM_UNUSED(GetContactGroupAccess, LONG*, IContactGroupAccess**)
    RECORDING_PIM_UNUSED(GetContactAccess, LONG*, IContactAccess**)
    RECORDING_PIM_UNUSED(GetEventCategoryAccess, LONG*, IEventCategoryAccess**)
    RECORDING_PIM_UNUSED(GetEventAccess, LONG*, IEventAccess**)
    RECORDING_PIM_UNUSED(GetTaskAccess, LONG*, ITaskAccess**)
};

constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CRecordingManagement>(CLSID_PimManagement, u"Planwell.PimManagement",
                                                 u"Recording PimManagement Class", u"Free"),
};
constexpr platform::com::InterfaceEntry kInterfaces[] = {{IPimManagement::iid, u"IPimManagement"}};
// Built from the two tables above, which therefore have to stand before it. The two ids must
// differ, and do so only in the last digit of their first field.
constexpr platform::com::ServerRegistration kServer{
    u"RecordingPimStore",
    MakeGuid(0x5B1E7A42, 0x9C3D, 0x4E61, 0x8A2F, 0x3D7C1B9E0A54),
    MakeGuid(0x5B1E7A43, 0x9C3D, 0x4E61, 0x8A2F, 0x3D7C1B9E0A54),
    1,
    0,
    u"RecordingPimStore 1.0 Type Library",
    kInterfaces,
    kClasses};
} // namespace

CORVANA_COM_SERVER_EXPORTS(kServer)

// The user name and password of the last open, cleared for the next one.
CORVANA_EXPORT void RecordingPimStore_Opened(std::u16string* user, std::u16string* password)
{
    // Takes the same lock as the open and empties both strings under it. A second call without an
    // open between gives two empty strings, which look the same as an open with null texts.
    std::lock_guard guard(g_lock);
    *user = std::exchange(g_user, std::u16string());
    *password = std::exchange(g_password, std::u16string());
}

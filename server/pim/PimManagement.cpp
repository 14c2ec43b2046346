/*
 * Owns the database object and creates the access objects that work on it. FinalConstruct creates
 * the database object, OpenPimDatabase opens a file in it and prepares the schema, and the getters
 * then create access objects that receive that database object and, where the interface is bound
 * to a profile, the current profile ID. Every getter ends in CreateAccess, which finds the class
 * to create through AccessClass. m_lock guards the database pointer and the current profile while
 * the client methods use them.
 */
#include "server/pim/PimManagement.h"

#include "lib/common/PimValueForms.h"
#include "server/pim/PimError.h"
#include "server/pim/PimSchema.h"
#include "server/pim/PimTrace.h"
#include "server/pim/PlanwellClasses.h"

#include <new>
#include <type_traits>

namespace
{
// Maps an access interface to the class that implements it. The primary template is left
// undefined, so CreateAccess does not compile for an interface without an entry below.
template <class Itf>
struct AccessClass;

#define PIM_ACCESS_CLASS(Itf, Class)                                                               \
    template <>                                                                                    \
    struct AccessClass<Itf>                                                                        \
    {                                                                                              \
        static constexpr const CLSID& clsid = Class;                                               \
    }
PIM_ACCESS_CLASS(IProfileAccess, CLSID_ProfileAccess);
PIM_ACCESS_CLASS(IContactGroupAccess, CLSID_ContactGroupAccess);
PIM_ACCESS_CLASS(IEventCategoryAccess, CLSID_EventCategoryAccess);
PIM_ACCESS_CLASS(IEventAccess, CLSID_EventAccess);
PIM_ACCESS_CLASS(ITaskAccess, CLSID_TaskAccess);
PIM_ACCESS_CLASS(IContactAccess, CLSID_ContactAccess);
PIM_ACCESS_CLASS(ISyncOption, CLSID_SyncOption);
PIM_ACCESS_CLASS(IMostFrequentlyPlayedMusic, CLSID_MostFrequentlyPlayedMusic);
PIM_ACCESS_CLASS(IMostFrequentlyPlayedPodcast, CLSID_MostFrequentlyPlayedPodcast);
#undef PIM_ACCESS_CLASS

// An empty type that only carries a list of interfaces, so that the lambda in GetAccessInterface
// can deduce them as a parameter pack. A new access interface needs an entry in this list as well
// as a PIM_ACCESS_CLASS line.
template <class...>
struct AccessInterfaces
{
};
// The interfaces GetAccessInterface hands out, in the order they are tried.
constexpr AccessInterfaces<IProfileAccess, IContactGroupAccess, IEventCategoryAccess, IEventAccess,
                           ITaskAccess, IContactAccess, ISyncOption, IMostFrequentlyPlayedMusic,
                           IMostFrequentlyPlayedPodcast>
    kAccessInterfaces;
} // namespace

CPimManagement::CPimManagement()
{
    SendTrace("CPimManagement::CPimManagement.[ENTER]");
}

CPimManagement::~CPimManagement()
{
    SendTrace("CPimManagement::~CPimManagement.[ENTER]");
}

// Gives E_FAIL when a database object is already there, so a second call cannot replace the one
// that access objects may have been given. Otherwise the result of the creation is returned as it
// is.
HRESULT CPimManagement::FinalConstruct()
{
    SendTrace("CPimManagement::FinalConstruct.[ENTER]");
    if (m_pPimStorekeep)
    {
        return E_FAIL;
    }
    return CreatePlanwellObject(CLSID_PimStorekeep, IPimStorekeep::iid,
                                m_pPimStorekeep.ReceiveVoid());
}

// Drops this object's reference to the database object. The open, close and query methods test for
// the null pointer this leaves.
void CPimManagement::FinalRelease()
{
    SendTrace("CPimManagement::FinalRelease.[ENTER]");
    m_pPimStorekeep.Reset();
}

// Works in two steps, opening the file and then preparing its schema, and succeeds only if both
// do. If the second step fails the file is closed again.
HRESULT CPimManagement::OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd,
                                        BSTR bstrDbFile)
{
    SendTrace("CPimManagement::OpenPimDatabase.[ENTER]");
    // The user name and password protect nothing (the file is not
    // encrypted); clients pass placeholders, which must not be empty.
    if (TextOf(bstrUser).empty() || TextOf(bstrPwd).empty() || TextOf(bstrDbFile).empty())
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    // Held across both steps, so no other call on this object can create an access object or close
    // the file while the schema is being prepared.
    std::lock_guard guard(m_lock);
    if (!m_pPimStorekeep)
    {
        return ReportPimError(plErrorID, PimErrorId_NoDatabase, E_FAIL);
    }
    HRESULT hr = m_pPimStorekeep->OpenPimDatabase(plErrorID, bstrUser, bstrPwd, bstrDbFile);
    // The database object was given plErrorID and reports its own failure, so nothing is reported
    // a second time here.
    if (FAILED(hr))
    {
        return hr;
    }
    // Running out of memory in the schema step becomes an HRESULT, so that it takes the same path
    // as other failures and the file is closed.
    try
    {
        hr = CPimSchema(m_pPimStorekeep.Get()).Prepare();
    }
    catch (const std::bad_alloc&)
    {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr))
    {
        // A file that cannot be brought to the current schema is not worked on;
        // it is reported as unopened whether or not the close succeeds.
        (void)m_pPimStorekeep->ClosePimDatabase(nullptr);
        // Only PIM_E_DAMAGEDFILE is passed on, so a client can tell a damaged file from other
        // failures; E_OUTOFMEMORY from the handler above, for example, is returned as E_FAIL.
        return ReportPimError(plErrorID, PimErrorId_CannotOpen,
                              hr == PIM_E_DAMAGEDFILE ? hr : E_FAIL);
    }
    return S_OK;
}

// The database object and the current profile are both kept, so a later OpenPimDatabase on this
// object goes on with the same profile.
HRESULT CPimManagement::ClosePimDatabase(LONG* plErrorID)
{
    SendTrace("CPimManagement::ClosePimDatabase.[ENTER]");
    std::lock_guard guard(m_lock);
    if (!m_pPimStorekeep)
    {
        return ReportPimError(plErrorID, PimErrorId_NoDatabase, E_FAIL);
    }
    return m_pPimStorekeep->ClosePimDatabase(nullptr);
}

HRESULT CPimManagement::IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen)
{
    SendTrace("CPimManagement::IsOpenPimDatabase.[ENTER]");
    if (!pvbOpen)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    std::lock_guard guard(m_lock);
    if (!m_pPimStorekeep)
    {
        return ReportPimError(plErrorID, PimErrorId_NoDatabase, E_FAIL);
    }
    return m_pPimStorekeep->IsOpenPimDatabase(plErrorID, pvbOpen);
}

// Creates the access object, joins it to the database object and sets its profile; *ppAccess gets
// the object only after all steps succeed and is null otherwise. The caller must hold m_lock and
// pass a non-null ppAccess. Whatever the failing step returned, the caller sees
// PimErrorId_CannotCreate with E_FAIL, which is why the inner calls get a null error-id pointer.
template <class Itf>
HRESULT CPimManagement::CreateAccess(LONG* plErrorID, Itf** ppAccess)
{
    Itf* access = nullptr;
    if (FAILED(CreatePlanwellObject(AccessClass<Itf>::clsid, Itf::iid,
                                    reinterpret_cast<void**>(&access))))
    {
        *ppAccess = nullptr;
        return ReportPimError(plErrorID, PimErrorId_CannotCreate, E_FAIL);
    }
    HRESULT hr = access->SetPimStorekeep(nullptr, m_pPimStorekeep.Get());
    // Decided at compile time: for an interface not derived from IPimProfileBound the SetProfileID
    // call is not compiled at all, so such an interface need not have the method.
    if constexpr (std::is_base_of_v<IPimProfileBound, Itf>)
    {
        platform::com::Bstr profile;
        // Having no current profile is not an error here; the access object is then given the
        // default-constructed Bstr.
        if (m_strCurrentProfileID)
        {
            profile = platform::com::Bstr(*m_strCurrentProfileID);
        }
        if (SUCCEEDED(hr))
        {
            hr = access->SetProfileID(nullptr, profile.Get());
        }
    }
    if (FAILED(hr))
    {
        // This is the only reference, so releasing it destroys the half-prepared object.
        access->Release();
        *ppAccess = nullptr;
        return ReportPimError(plErrorID, PimErrorId_CannotCreate, E_FAIL);
    }
    *ppAccess = access;
    return S_OK;
}

// Itf is deduced from the pointer type the getter passes, and that alone selects the class to
// create.
template <class Itf>
HRESULT CPimManagement::GetAccess(LONG* plErrorID, const char* trace, Itf** ppAccess)
{
    SendTrace(trace);
    if (!ppAccess)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    std::lock_guard guard(m_lock);
    return CreateAccess(plErrorID, ppAccess);
}

HRESULT CPimManagement::GetAccessInterface(LONG* plErrorID, GUID* riid, void** ppvObject)
{
    SendTrace("CPimManagement::GetAccessInterface.[ENTER]");
    if (!riid || !ppvObject)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    std::lock_guard guard(m_lock);
    HRESULT hr = S_OK;
    // Tries the interfaces in list order and stops at the first match. For IEventAccess the first
    // three comparisons are false, the fourth runs CreateAccess and the rest are skipped. The `,
    // true` makes a match count even when CreateAccess fails, so its error is returned through
    // `hr` and is not replaced by E_NOINTERFACE.
    auto create = [&]<class... Itf>(AccessInterfaces<Itf...>)
    {
        return ((*riid == Itf::iid &&
                 (hr = CreateAccess(plErrorID, reinterpret_cast<Itf**>(ppvObject)), true)) ||
                ...);
    };
    if (create(kAccessInterfaces))
    {
        return hr;
    }
    // No access object of that interface: the caller must not mistake its
    // untouched pointer for one.
    *ppvObject = nullptr;
    return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_NOINTERFACE);
}

// Affects only access objects created afterwards; those already handed out keep the profile ID
// they were given. The ID is stored without checking that such a profile exists. As empty text is
// refused, a profile once set can be changed but not removed.
HRESULT CPimManagement::SetCurrentProfile(LONG* plErrorID, BSTR bstrProfileID)
{
    SendTrace("CPimManagement::SetCurrentProfile.[ENTER]");
    if (TextOf(bstrProfileID).empty())
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    std::lock_guard guard(m_lock);
    m_strCurrentProfileID = std::u16string(TextOf(bstrProfileID));
    return S_OK;
}

// This getter and those below differ only in trace text and interface type. Each successful call
// creates a new access object, which the client must release.
HRESULT CPimManagement::GetProfileAccess(LONG* plErrorID, IProfileAccess** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetProfileAccess.[ENTER]", pp);
}

HRESULT CPimManagement::GetSyncOption(LONG* plErrorID, ISyncOption** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetSyncOption.[ENTER]", pp);
}

HRESULT CPimManagement::GetMostFrequentlyPlayedMusic(LONG* plErrorID,
                                                     IMostFrequentlyPlayedMusic** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetMostFrequentlyPlayedMusic.[ENTER]", pp);
}

HRESULT CPimManagement::GetMostFrequentlyPlayedPodcast(LONG* plErrorID,
                                                       IMostFrequentlyPlayedPodcast** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetMostFrequentlyPlayedPodcast.[ENTER]", pp);
}

// GetAccessInterface with the IID of IContactGroupAccess goes through the same CreateAccess, so
// both ways give an equally prepared object.
HRESULT CPimManagement::GetContactGroupAccess(LONG* plErrorID, IContactGroupAccess** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetContactGroupAccess.[ENTER]", pp);
}

HRESULT CPimManagement::GetContactAccess(LONG* plErrorID, IContactAccess** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetContactAccess.[ENTER]", pp);
}

HRESULT CPimManagement::GetEventCategoryAccess(LONG* plErrorID, IEventCategoryAccess** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetEventCategoryAccess.[ENTER]", pp);
}

HRESULT CPimManagement::GetEventAccess(LONG* plErrorID, IEventAccess** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetEventAccess.[ENTER]", pp);
}

HRESULT CPimManagement::GetTaskAccess(LONG* plErrorID, ITaskAccess** pp)
{
    return GetAccess(plErrorID, "CPimManagement::GetTaskAccess.[ENTER]", pp);
}

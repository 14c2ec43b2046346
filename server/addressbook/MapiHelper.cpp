/*
 * Loads the address-book client library at run time and hands out its entry points as a table of
 * function pointers. Init counts a reference, opens the library if needed and binds each entry
 * point; Functions then gives out the table while a reference is held, and Uninit drops one. All
 * of this works on one process-wide state behind one mutex. The table is withheld unless each name
 * was found, so a caller needs no check per function.
 */
#include "server/addressbook/MapiHelper.h"

#include "server/addressbook/EdsLibrary.h"
#include "server/addressbook/RolodeckCommon.h"

#include <dlfcn.h>
#include <mutex>

namespace
{
// The library by its soname, as the system installs it.
constexpr char kLibrary[] = "libebook-1.2.so.21";

// module and bound are separate because the library can open and still lack an entry point. In
// that case module stays set and bound stays false, and later Init calls neither reopen nor rebind
// it.
struct LoaderState
{
    std::mutex lock;
    ULONG refs = 0;
    void* module = nullptr;
    bool bound = false;
    EdsFunctions functions{};
    enumOutlookVersion version = enumOutlookVersion_Unknown;
};

LoaderState& State()
{
    static LoaderState state;
    return state;
}

// Writes the slot even when the lookup fails, so a missing name leaves it null. F is deduced from
// the slot, which gives the cast its function type.
template <class F>
bool Bind(void* module, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(module, name));
    if (!slot)
    {
        RolodeckLog(u"CMapiHelper::LoadMAPIFuncs, %hs missing", name);
    }
    return slot != nullptr;
}

bool BindAll(void* module, EdsFunctions& f)
{
    bool ok = true;
    // The &= form evaluates each Bind even after a failure, so one run logs all the missing names;
    // && would stop at the first.
    ok &= Bind(module, f.e_source_registry_new_sync, "e_source_registry_new_sync");
    ok &= Bind(module, f.e_source_registry_ref_default_address_book,
               "e_source_registry_ref_default_address_book");
    ok &= Bind(module, f.e_source_get_uid, "e_source_get_uid");
    ok &= Bind(module, f.e_book_client_connect_sync, "e_book_client_connect_sync");
    ok &= Bind(module, f.e_book_client_get_contacts_sync, "e_book_client_get_contacts_sync");
    ok &= Bind(module, f.e_book_client_get_contact_sync, "e_book_client_get_contact_sync");
    ok &= Bind(module, f.e_book_client_add_contact_sync, "e_book_client_add_contact_sync");
    ok &= Bind(module, f.e_book_client_modify_contact_sync, "e_book_client_modify_contact_sync");
    ok &= Bind(module, f.e_book_client_remove_contact_by_uid_sync,
               "e_book_client_remove_contact_by_uid_sync");
    ok &= Bind(module, f.e_contact_new_from_vcard, "e_contact_new_from_vcard");
    ok &= Bind(module, f.e_vcard_to_string, "e_vcard_to_string");
    ok &= Bind(module, f.e_get_user_data_dir, "e_get_user_data_dir");
    // The GLib functions resolve through the same handle, since dlsym also searches the libraries
    // that the opened one depends on.
    ok &= Bind(module, f.g_object_unref, "g_object_unref");
    ok &= Bind(module, f.g_slist_free, "g_slist_free");
    ok &= Bind(module, f.g_free, "g_free");
    ok &= Bind(module, f.g_error_free, "g_error_free");
    return ok;
}
} // namespace

bool CMapiHelper::Init()
{
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    // Counted before the load is tried, so an Init that returns false holds a reference too and
    // needs its own Uninit.
    ++state.refs;
    RolodeckLog(u"CMapiHelper::Init, RefCount=%u", state.refs);
    if (!state.module)
    {
        // RTLD_NOW makes unresolved functions fail here instead of at a later call. After a failed
        // open module stays null, so the next Init tries again.
        state.module = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!state.module)
        {
            RolodeckLog(u"CMapiHelper::LoadDll,%hs failed: %hs", kLibrary, dlerror());
            return false;
        }
        RolodeckLog(u"CMapiHelper::LoadDll,%hs", kLibrary);
        state.bound = BindAll(state.module, state.functions);
    }
    state.version = state.bound ? enumOutlookVersion_2010 : enumOutlookVersion_Unknown;
    return state.bound;
}

void CMapiHelper::Uninit()
{
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    if (state.refs == 0)
    {
        RolodeckLog(u"CMapiHelper::Uninit without Init");
        return;
    }
    --state.refs;
    RolodeckLog(u"CMapiHelper::Uninit, RefCount=%u", state.refs);
    if (state.refs == 0)
    {
        // Only the version is reset; module, bound and the table stay, and the next Init sets the
        // version again without loading.
        state.version = enumOutlookVersion_Unknown;
    }
}

const EdsFunctions* CMapiHelper::Functions()
{
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    // The pointer refers to static storage, so it stays valid after the lock is released, and
    // after the last Uninit as well.
    return state.bound && state.refs > 0 ? &state.functions : nullptr;
}

enumOutlookVersion CMapiHelper::OutlookVersion()
{
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    return state.version;
}

ULONG CMapiHelper::RefCount()
{
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    return state.refs;
}

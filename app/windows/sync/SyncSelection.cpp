/*
 * Decides what a sync will do, in two steps: the program's settings, providers and device state
 * are read into a plain selection, and the selection is turned into an ordered task queue. The
 * second step looks at nothing but the selection. The contacts choice comes through a function set
 * from outside, and counts as no until one is set.
 */
#include "app/windows/sync/SyncSelection.h"

#include "app/settings/DataProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/windows/frame/FeatureHost.h"
#include "platform/base/case.h"
#include "platform/proc/process_snapshot.h"

#include <atomic>

namespace
{
constexpr std::int32_t kWaitMs = 15000;
constexpr std::int32_t kContactsMode = 4;
constexpr std::int32_t kAnyVolume = static_cast<std::int32_t>(0xFFFFFFFF);

std::u16string MusicLinkLibrary()
{
    return ReadStringSetting(enumConfigurationKind_Profile, u"MusicLinkLibrary");
}

} // namespace

std::vector<SyncTask> BuildSyncTasks(const SyncSelection& s)
{
    std::vector<SyncTask> tasks;
    if (s.bMedia)
    {
        tasks.push_back({enumSyncTask_Media, 0, 0, false});
    }
    if (s.bContacts)
    {
        // The contacts task runs between two mode switches; the second takes the phone to the mode
        // and volume type held in the selection.
        tasks.push_back({enumSyncTask_ModeSwitch, kContactsMode, kAnyVolume, false});
        tasks.push_back({enumSyncTask_Contacts, 0, 0, false});
        tasks.push_back({enumSyncTask_ModeSwitch, s.lDeviceMode, s.lVolumeType, false});
    }
    // Media with a library wait and a running player gives Media, then Wait; with contacts chosen
    // too, no wait is queued.
    if (s.bMedia && s.bLibraryWait && !s.bContacts && s.bPlayerRunning)
    {
        tasks.push_back({enumSyncTask_Wait, kWaitMs, 0, false});
    }
    if (s.bFitness)
    {
        tasks.push_back({enumSyncTask_Fitness, 0, 0, false});
    }
    return tasks;
}

bool IsWmpLibraryInUse()
{
    return platform::base::EqualsNoCase(MusicLinkLibrary(), u"WindoweMediaPlayer") &&
           platform::proc::IsProcessRunning(u"wmplayer.exe");
}

bool IsLibraryPlayerRunning()
{
    const std::u16string library = MusicLinkLibrary();
    if (platform::base::EqualsNoCase(library, u"iTunes"))
    {
        return platform::proc::IsProcessRunning(u"iTunes.exe");
    }
    if (platform::base::EqualsNoCase(library, u"WindoweMediaPlayer"))
    {
        return platform::proc::IsProcessRunning(u"wmplayer.exe");
    }
    return false;
}

namespace
{
// Atomic, so it may be set on one thread while another reads the selection.
std::atomic<ContactsChoiceQuery> g_contactsChoice{nullptr};

bool ContactsChosen()
{
    // Loaded once, so the pointer tested is the one called.
    const ContactsChoiceQuery query = g_contactsChoice.load();
    return query != nullptr && query();
}
} // namespace

void SetContactsChoiceQuery(ContactsChoiceQuery query)
{
    g_contactsChoice = query;
}

SyncSelection ReadSyncSelection()
{
    SyncSelection s;
    // One provider that takes part is enough; a missing one is passed over.
    for (INT32 code : {0, 1, 2, 5})
    {
        if (CBaseDataProvider* provider = GetDataProvider(code);
            provider && provider->SyncThisKind())
        {
            s.bMedia = true;
        }
    }
    s.bContacts = ContactsChosen();
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    s.bFitness = devices && devices->IsQuillonPhone();
    CBaseDataProvider* music = GetDataProvider(1);
    s.bLibraryWait = music && music->SyncThisKind() && music->ImportFromPhone();
    // The running processes are looked up only when the first two conditions hold.
    s.bPlayerRunning = s.bMedia && s.bLibraryWait && IsLibraryPlayerRunning();
    IFeatureHost* host = GetFeatureHost();
    s.lDeviceMode = host ? host->CurrentDeviceMode() : 0;
    if (CProfileMgt* profiles = CProfileMgt::GetInstance())
    {
        s.lVolumeType = profiles->GetCurrentVolumeType();
    }
    return s;
}

/*
 * Drives one album sync session inside a library loaded at run time. Init loads the library, lets
 * FillSyncInfo complete a parameter block, creates the session from it and registers the callback.
 * The other requests work on that session handle and return false while it is null. Because
 * functions are looked up at each call, the library has to stay loaded as long as the session
 * exists. Category and album go in before PrepareSync, and StartSync follows once preparation is
 * reported complete.
 */
#include "app/sync/TidewellWrapper.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/SettingsFolders.h"
#include "app/settings/TransferMgt.h"
#include "app/sync/SyncUtils.h"
#include "lib/albumsync/TidewellExports.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/module/pinned_library.h"

namespace
{
constexpr char16_t kDefaultDbUser[] = u"userName";
constexpr char16_t kDefaultDbPassword[] = u"marigold";

// Taking the array by reference lets the compiler supply the field's capacity, so it cannot
// disagree with the field. FillSyncInfo gathers the results in one flag.
template <std::size_t N>
bool Put(WCHAR (&field)[N], std::u16string_view text)
{
    return platform::base::CopyWhole(field, text);
}

// The application setting, or the default when the settings do not hold it.
std::u16string CredentialSetting(CConfigurationProvider* application, const WCHAR* key,
                                 const char16_t* fallback)
{
    std::u16string value;
    // A stored but empty text counts as absent too.
    if (!application->GetValue(key, &value) || value.empty())
    {
        value = fallback;
    }
    return value;
}
} // namespace

CTidewellWrapper::~CTidewellWrapper()
{
    // The order matters: NTidewell_Destroy is code inside m_hModule, so the session has to end
    // before that library is released. The transfer library goes last because its handle was given
    // to the session in the block.
    if (m_hSession != nullptr)
    {
        if (auto destroy = Bind<decltype(&NTidewell_Destroy)>("NTidewell_Destroy"))
        {
            destroy(m_hSession);
        }
        m_hSession = nullptr;
    }
    if (m_hModule != nullptr)
    {
        platform::module::FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    if (m_hTransferModule != nullptr)
    {
        platform::module::FreeLibrary(m_hTransferModule);
        m_hTransferModule = nullptr;
    }
    SyncMgtDebug(u"~CTidewellWrapper");
}

bool CTidewellWrapper::FillSyncInfo(AlbumSyncInfo* info, std::int32_t photoWidth,
                                    std::int32_t photoHeight)
{
    SyncMgtDebug(u"CTidewellWrapper::FillSyncInfo()");
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (info == nullptr || profiles == nullptr)
    {
        SyncMgtError(u"CTidewellWrapper::FillSyncInfo -> CProfileMgt::GetInstance() Failed!");
        return false;
    }
    // Held until the return, so the profile id and both credentials are read under one hold of the
    // lock.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* application =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Application);
    CConfigurationProvider* device =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Device);
    if (application == nullptr || device == nullptr)
    {
        SyncMgtError(u"pProfileMgt->GetCConfigurationProvider Failed!");
        return false;
    }
    std::u16string profileId;
    application->GetValue(u"LastUsedProfileID", &profileId);
    bool whole = Put(info->wszProfileID, profileId);
    SyncMgtInfo(u"pSyncInfo->wszProfileID = %s", info->wszProfileID);

    IDeviceMgtLink* devices = GetDeviceMgtLink();
    // A missing device manager or current device does not fail the fill. The fields concerned keep
    // what the caller put there, so the caller has to initialise the block beforehand.
    if (devices != nullptr)
    {
        info->hDevice = devices->GetFacadeSession();
        info->hDeviceModule = devices->GetFacadeModule();
    }
    if (const std::shared_ptr<const DeviceEntry> current = CurrentDevice())
    {
        // The copy stands left of the flag on purpose: with the flag first, one earlier failure
        // would skip this field and those after it.
        whole = Put(info->wszWorkDrive, current->Info().wszDeviceId_Halden) && whole;
    }
    if (!CTransferMgt::FillTransferInfo(&info->stTransferInfo, photoWidth, photoHeight))
    {
        SyncMgtError(u"CTidewellWrapper::FillSyncInfo: the transfer settings are incomplete");
        whole = false;
    }
    const std::u16string data = UserDataFolderText();
    // Without a data folder no path is built and wszDatabasePath stays as it was.
    whole = !data.empty() &&
            Put(info->wszDatabasePath, JoinFolder(JoinFolder(data, u"Database"), u"pim.db")) &&
            whole;
    whole =
        Put(info->wszUser, CredentialSetting(application, u"AlbumDbUserName", kDefaultDbUser)) &&
        whole;
    whole = Put(info->wszPassword,
                CredentialSetting(application, u"AlbumDbPassword", kDefaultDbPassword)) &&
            whole;
    return whole;
}

// Can be called again: an existing library and session are kept, the photo sizes then have no
// effect, and just the callback is registered anew. After a failed session creation the loaded
// modules remain, so the next call resumes at that step. What userData refers to has to stay valid
// while the session can raise events.
bool CTidewellWrapper::Init(AlbumSyncCallback callback, std::uintptr_t userData,
                            std::int32_t photoWidth, std::int32_t photoHeight)
{
    SyncMgtDebug(u"CTidewellWrapper::Init");
    if (m_hModule == nullptr)
    {
        // Kept loaded across syncs: each sync makes a wrapper of its own,
        // and the engine's sessions are the state, not the library.
        m_hModule = platform::module::LoadPinnedLibrary(u"Tidewell.dll");
        if (m_hModule == nullptr)
        {
            SyncMgtError(u"LoadLibrary Tidewell.dll failed!");
            return false;
        }
    }
    if (m_hSession == nullptr)
    {
        if (auto create = Bind<decltype(&NTidewell_Create)>("NTidewell_Create"))
        {
            // Starts from defaults, so a field that neither this code nor FillSyncInfo sets has a
            // known value.
            auto info = std::make_unique<AlbumSyncInfo>();
            *info = AlbumSyncInfo{};
            if (const std::shared_ptr<const DeviceEntry> current = CurrentDevice())
            {
                // The comparison ignores case: a link type of "mtp:" gives 2 and other link types
                // give 1. With no current device the default stays.
                info->lDeviceKind =
                    platform::base::EqualsNoCase(current->LinkType(), u"MTP:") ? 2 : 1;
            }
            // A handle left from an earlier attempt is reused, so the destructor has one load to
            // release.
            if (m_hTransferModule == nullptr)
            {
                m_hTransferModule = CTransferMgt::LoadTransferLibrary();
            }
            info->hTransferModule = m_hTransferModule;
            // A block the settings could not fill whole opens no session.
            if (FillSyncInfo(info.get(), photoWidth, photoHeight))
            {
                m_hSession = create(info.get());
            }
        }
    }
    // Reached with a null session in three cases: the create export is absent, the block was
    // incomplete, or the engine returned no session. The log line is the same for each.
    if (m_hSession == nullptr)
    {
        SyncMgtError(u"NTidewell_Create failed!");
        return false;
    }
    if (auto setCallback = Bind<decltype(&NTidewell_SetCallback)>("NTidewell_SetCallback"))
    {
        if (setCallback(m_hSession, callback, userData) != 0)
        {
            SyncMgtError(u"CTidewellWrapper::Init: NTidewell_SetCallback failed");
        }
    }
    return true;
}

namespace
{
// Passes the result through and logs just on failure, so a setter can report and return in one
// statement.
bool Outcome(bool ok, const WCHAR* failure)
{
    if (!ok)
    {
        SyncMgtError(failure);
    }
    return ok;
}
} // namespace

bool CTidewellWrapper::SetCategoryInfo(const AlbumSyncCategoryInfo* info)
{
    if (m_hSession == nullptr || info == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::SetCategoryInfo");
    auto set = Bind<decltype(&NTidewell_SetProperty)>("NTidewell_SetProperty");
    // An absent export leaves set null, and the short circuit turns that into the same logged
    // failure as a refusal. Zero is the engine's success code.
    return Outcome(set && set(m_hSession, enumTidewellProperty_SetCategoryInfo, info) == 0,
                   u"CTidewellWrapper::SetCategoryInfo Failed!");
}

bool CTidewellWrapper::SetSyncAlbumInfo(const AlbumSyncAlbumRequest* album)
{
    if (m_hSession == nullptr || album == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::SetSyncAlbumInfo");
    auto set = Bind<decltype(&NTidewell_SetProperty)>("NTidewell_SetProperty");
    // One engine function accepts several record types through an untyped pointer. The property id
    // alone tells it which record it gets, so id and record type have to change together.
    return Outcome(set && set(m_hSession, enumTidewellProperty_AddAlbumToSync, album) == 0,
                   u"CTidewellWrapper::SetSyncAlbumInfo Failed!");
}

bool CTidewellWrapper::SetSyncLastImportInfo(const AlbumSyncLastImported* record)
{
    if (m_hSession == nullptr || record == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::SetSyncLastImportInfo");
    auto set = Bind<decltype(&NTidewell_SetProperty)>("NTidewell_SetProperty");
    return Outcome(set && set(m_hSession, enumTidewellProperty_SetLastImported, record) == 0,
                   u"CTidewellWrapper::SetSyncLastImportInfo Failed!");
}

// True means the engine accepted the request, not that preparation is done. The end arrives
// through the callback as DA_EVENT_TIDEWELL_PREPARECOMPLETED, the moment to start the sync.
bool CTidewellWrapper::PrepareSync()
{
    if (m_hSession == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::PrepareSync Enter");
    auto prepare = Bind<decltype(&NTidewell_Prepare)>("NTidewell_Prepare");
    const bool ok = prepare && prepare(m_hSession) == 0;
    SyncMgtError(u"CTidewellWrapper::PrepareSync Leave!");
    return ok;
}

// The result covers the start alone; progress and the end of the sync arrive as callback events.
bool CTidewellWrapper::StartSync()
{
    if (m_hSession == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::StartSync Enter");
    auto start = Bind<decltype(&NTidewell_Start)>("NTidewell_Start");
    const bool ok = start && start(m_hSession) == 0;
    SyncMgtError(u"CTidewellWrapper::StartSync Leave!");
    return ok;
}

// Leaves the session and both libraries open; the destructor releases them.
bool CTidewellWrapper::Cancel()
{
    if (m_hSession == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::Cancel Enter");
    auto cancel = Bind<decltype(&NTidewell_Cancel)>("NTidewell_Cancel");
    const bool ok = cancel && cancel(m_hSession) == 0;
    SyncMgtError(u"CTidewellWrapper::Cancel Leave!");
    return ok;
}

bool CTidewellWrapper::GetReporter(std::int32_t kind, AlbumSyncReport* report)
{
    if (m_hSession == nullptr || report == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::GetReporter Enter");
    auto get = Bind<decltype(&NTidewell_GetProperty)>("NTidewell_GetProperty");
    // The query takes its argument by address, here that of the local copy of kind, and writes its
    // answer to report.
    const bool ok = get && get(m_hSession, enumTidewellQuery_Report, &kind, report) == 0;
    SyncMgtError(u"CTidewellWrapper::GetReporter Leave!");
    return ok;
}

// Appends to the list without clearing it, so entries from an earlier call or another kind stay.
bool CTidewellWrapper::GetFailedFileList(std::int32_t kind,
                                         std::vector<std::unique_ptr<AlbumSyncFailedFile>>* list)
{
    if (m_hSession == nullptr || list == nullptr)
    {
        return false;
    }
    SyncMgtDebug(u"CTidewellWrapper::GetFailedFileList Enter");
    bool ok = false;
    std::int32_t count = 0;
    auto get = Bind<decltype(&NTidewell_GetProperty)>("NTidewell_GetProperty");
    if (get && get(m_hSession, enumTidewellQuery_FailedCount, &kind, &count) == 0)
    {
        ok = true;
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto record = std::make_unique<AlbumSyncFailedFile>();
            *record = AlbumSyncFailedFile{};
            // The engine gets the address of a copy, which keeps the loop counter out of its
            // reach.
            std::int32_t index = i;
            ok = get(m_hSession, enumTidewellQuery_FailedFile, &index, record.get()) == 0;
            // An unreadable record or one of another kind is passed over, and the loop goes on
            // with the next index.
            if (!ok || record->lMediaKind != kind)
            {
                continue;
            }
            const std::int32_t copies = record->lCopies;
            // Counts from 1 because the record itself is the last entry: lCopies 3 adds two
            // duplicates and then the original, while 1 or 0 adds the original alone. Duplicates
            // come first, since the move leaves record null.
            for (std::int32_t c = 1; c < copies; ++c)
            {
                list->push_back(std::make_unique<AlbumSyncFailedFile>(*record));
            }
            list->push_back(std::move(record));
        }
    }
    SyncMgtError(u"CTidewellWrapper::GetFailedFileList Leave!");
    return ok;
}

/*
 * Runs one media sync on the album sync engine. Init refreshes the providers, turns their ticks
 * into category and album requests and sends them; Start then prepares the session and blocks
 * until it completes, is cancelled or falls silent. Events come back through OnAlbumSyncEvent into
 * HandleEvent, at times on several threads at once, where they move the progress, write the
 * history and pass questions to the owner. The prepare-completed event starts the copying, and the
 * closing event leads to Finish, which gathers the results before it wakes Start. Init must come
 * first, because Start needs the session it makes and drops the requests it queued. A provider's
 * slot number doubles as the album sync engine's kind, and MapAlbumSyncKind turns it into the
 * number the history and results use.
 */
#include "app/sync/MultiMediaSyncEngine.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/sync/HistoryManager.h"
#include "app/sync/SyncUtils.h"
#include "platform/base/format.h"
#include "platform/base/memory.h"
#include "platform/base/time.h"

#include <set>
#include <thread>

namespace
{
// QueueBlock writes one of these two into a request's SyncMode: import brings files from the
// phone, sync takes them to it.
constexpr std::int32_t kModeImport = 8;
constexpr std::int32_t kModeSync = 9;
constexpr std::int32_t kQuestionEvent = 0x7213;
constexpr std::int32_t kTranscodingProgress = 0x3263;
constexpr std::int32_t kRemainingTimeEvent = 0xFFF3;
constexpr auto kAfterCompletion = std::chrono::milliseconds(300);
// How long a session that stopped reporting gets to answer its cancel.
constexpr auto kCancelAnswer = std::chrono::seconds(30);

// KindOfExtension searches these lists for the file's extension as a piece of text, so a new entry
// needs its leading dot and the separator after the one before it.
constexpr char16_t kVideoExtensions[] =
    u".mp4;.3gp;.avi;.wmv;.flv;.ogm;.vob;.mov;.mpg;.asf;.mpeg;.divx;.mkv;.3g2;.dvr-ms;.dv;.m1v;"
    u".m2p;.m2t;.m2ts;.m2v;.mod;.mpe;.mts;.tod;.trp;.ts;.m4v;.264";
constexpr char16_t kAudioExtensions[] = u".wav;.mp3;.amr;.mid;.midi;.wma;.aac;.m4a;.m4p;.ogg;.mp2;"
                                        u".mpa;.rmi;.wave;.awb;.flac;.ape;.aif;.aiff";

// The provider codes of GetDataProvider, by slot.
constexpr INT32 kProviderCodes[] = {0, 1, 2, 5};

// Signed milliseconds, so that Start can subtract two readings and compare the difference with the
// count of m_idleLimit.
std::int64_t NowTicks()
{
    return static_cast<std::int64_t>(platform::base::GetTickCount64());
}

// Copies what fits and always terminates: at most N - 1 characters are taken, so a field of 5
// given "abcdefg" holds "abcd". A longer text is cut without an error.
template <std::size_t N>
void PutCut(WCHAR (&field)[N], std::u16string_view text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, field);
    field[n] = u'\0';
}

// The kind of a transcoded file by its extension (as written, from the last
// dot): 2 video, 0 audio, 1000 neither.
std::int32_t KindOfExtension(const WCHAR* path)
{
    if (path == nullptr)
    {
        return enumSyncKind_None;
    }
    const std::u16string_view text(path);
    // The dot is looked for after the last separator only, so a dot in a folder's name does not
    // count: "D:\\a.b\\song" leaves "song", which has no extension and gives enumSyncKind_None.
    const std::size_t slash = text.find_last_of(u"/\\");
    const std::u16string_view name =
        slash == std::u16string_view::npos ? text : text.substr(slash + 1);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos)
    {
        return enumSyncKind_None;
    }
    // The extension keeps its dot and is capped at 128 characters. For "song.mp3" the dot is at 4,
    // ".mp3" is not in the video list but is in the audio list, so the file counts as music.
    const std::u16string_view extension = name.substr(dot, 128);
    if (std::u16string_view(kVideoExtensions).find(extension) != std::u16string_view::npos)
    {
        return enumSyncKind_Video;
    }
    if (std::u16string_view(kAudioExtensions).find(extension) != std::u16string_view::npos)
    {
        return enumSyncKind_Music;
    }
    return enumSyncKind_None;
}
} // namespace

// The two numberings differ in the first two places: the album sync engine counts photo 0 and
// music 1, the history music 0 and photo 1. Slots go through here as well as the kinds in events,
// so neither may be handed to the history unmapped.
std::int32_t MapAlbumSyncKind(std::intptr_t albumSyncKind)
{
    switch (albumSyncKind)
    {
    case 0:
        return enumSyncKind_Photo;
    case 1:
        return enumSyncKind_Music;
    case 2:
        return enumSyncKind_Video;
    case 3:
        return enumSyncKind_Podcast;
    default:
        // HandleEvent tests for this value and keeps such records out of the history.
        return enumSyncKind_None;
    }
}

CMultiMediaSyncEngine::CMultiMediaSyncEngine(SyncCallback callback, std::uintptr_t userData)
    : CBaseSyncEngine(callback, userData)
{
}

// Ends the session and, after a sync that went well, has each provider that took part store its
// last sync time.
CMultiMediaSyncEngine::~CMultiMediaSyncEngine()
{
    // The session goes first: no event reaches this engine afterwards.
    m_pTidewell.reset();
    RemoveImportedCategory(m_providers[kPhoto], u"SyncVideoFile");
    RemoveImportedCategory(m_providers[kPodcast], u"SyncPodcast");
    // The state alone is not enough: an error event sets m_bError but does not end the session,
    // which can still report completion afterwards. Such a sync leaves the last sync times as they
    // were.
    const bool completed =
        m_lState == enumEngineState_Completed && !m_bCancel && !m_bError && m_lResultCode == 0;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        // The last term does the storing, so the order of the terms matters: a slot that took no
        // part, or a sync that did not go well, never reaches SetLastSyncTime.
        if (completed && m_bTakesPart[slot] && m_providers[slot] != nullptr &&
            !m_providers[slot]->SetLastSyncTime())
        {
            SyncMgtError(u"CMultiMediaSyncEngine: the last sync time of provider %d is not stored",
                         kProviderCodes[slot]);
        }
    }
    // The session's plan, transfer items and queues were freed on the album
    // sync engine's and the transfer library's threads; the heap keeps what
    // they freed unless it is handed back, and the program would go on
    // holding the sync's peak.
    platform::base::ReturnFreeMemory();
    SyncMgtDebug(u"CMultiMediaSyncEngine::~CMultiMediaSyncEngine");
}

// Returns false when a provider is missing, the session cannot be set up or a request is refused.
// A provider that does not refresh is only logged, and the sync goes on with it.
bool CMultiMediaSyncEngine::Init()
{
    SyncMgtDebug(u"CMultiMediaSyncEngine::Init");
    bool all = true;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        m_providers[slot] = GetDataProvider(kProviderCodes[slot]);
        if (m_providers[slot] != nullptr)
        {
            SyncMgtDebug(u"CBaseDataProvider::Refresh");
            if (!m_providers[slot]->Refresh())
            {
                SyncMgtError(u"CMultiMediaSyncEngine::Init: provider %d does not refresh",
                             kProviderCodes[slot]);
            }
        }
        // The loop does not stop at a missing provider, so the remaining ones are still fetched
        // and refreshed before Init gives up.
        all = all && m_providers[slot] != nullptr;
    }
    // Past this point all providers are present. The Add methods and SetSyncAlbums rely on that
    // and use them without a check.
    if (!all)
    {
        return false;
    }
    SyncOptionsView photo{};
    m_providers[kPhoto]->GetSyncOptions(&photo);
    // Choices 1, 2 and 3 become 320, 640 and 1280, any other value 0. The result goes to the
    // session for both size arguments, so choice 2 passes 640 and 640.
    const std::int32_t photoSize = photo.alFurther[0] == 1   ? 320
                                   : photo.alFurther[0] == 2 ? 640
                                   : photo.alFurther[0] == 3 ? 1280
                                                             : 0;
    m_pTidewell = std::make_unique<CTidewellWrapper>();
    // The engine's address travels as the user data and OnAlbumSyncEvent casts it back, so this
    // object must stay where it is for as long as the session lives.
    if (!m_pTidewell->Init(&CMultiMediaSyncEngine::OnAlbumSyncEvent,
                           reinterpret_cast<std::uintptr_t>(this), photoSize, photoSize))
    {
        SyncMgtError(u"m_pTidewell->Init Failed");
        return false;
    }
    if (m_providers[kPhoto]->SyncThisKind())
    {
        AddPhotoAlbums();
    }
    if (m_providers[kMusic]->SyncThisKind())
    {
        AddMusicAlbums();
    }
    if (m_providers[kVideo]->SyncThisKind())
    {
        AddVideoAlbums();
    }
    if (m_providers[kPodcast]->SyncThisKind())
    {
        AddPodcastAlbums();
    }
    return SetSyncAlbums();
}

// Registers a kind for the sync. False means that no PC session was found: the caller then queues
// nothing for the kind, and its m_bTakesPart stays false, so its last sync time is not touched.
bool CMultiMediaSyncEngine::AddCategory(ProviderSlot slot)
{
    CBaseDataProvider* provider = m_providers[slot];
    CComMediaMgt* pc = provider->PCManager();
    CComMediaMgt* phone = provider->PhoneManager();
    auto info = std::make_unique<AlbumSyncCategoryInfo>();
    *info = AlbumSyncCategoryInfo{};
    // The handles are filled only when both managers exist. If either is missing, hPcSession keeps
    // its null from the initialisation, and the test below turns the kind away.
    if (pc != nullptr && phone != nullptr)
    {
        info->hPcModule = pc->GetModule();
        info->hDeviceModule = phone->GetModule();
        info->hPcSession = pc->GetSession();
        info->hCategorySessionOnDevice = phone->GetSession();
    }
    info->lMediaKind = static_cast<std::int32_t>(slot);
    if (info->hPcSession == nullptr)
    {
        return false;
    }
    m_categories.push_back(std::move(info));
    m_bTakesPart[slot] = true;
    return true;
}

// Builds one album request and appends it to m_albums; nothing is sent until SetSyncAlbums, which
// keeps the order of the calls. A null entry queues nothing.
void CMultiMediaSyncEngine::QueueBlock(ProviderSlot slot, std::int32_t mode, bool deleteBlock,
                                       const ProviderEntry* entry, const WCHAR* logName)
{
    if (entry == nullptr)
    {
        return;
    }
    CBaseDataProvider* provider = m_providers[slot];
    auto block = std::make_unique<AlbumSyncAlbumRequest>();
    *block = AlbumSyncAlbumRequest{};
    if (slot != kMusic || mode == kModeImport || mode == kModeSync)
    {
        block->SyncMode = mode;
    }
    block->Type = static_cast<std::int32_t>(slot);
    if (slot == kMusic)
    {
        // Only music fills CategoryKind: source kind 0 becomes 1, source kind 1 becomes 2, and any
        // other becomes 0.
        block->CategoryKind = entry->lSourceKind == 0 ? 1 : entry->lSourceKind == 1 ? 2 : 0;
    }
    block->LibraryKind = 4;
    // Style 1 is for photo entries whose group type is not 0. A photo entry of group type 0 gets
    // 2, as does every entry of the other slots.
    block->AlbumStyle = slot == kPhoto && entry->lGroupType == 0 ? 2 : slot == kPhoto ? 1 : 2;
    // Video and podcast blocks always name their PC album.
    const bool dropPc = deleteBlock && (slot == kPhoto || slot == kMusic);
    // For photos and music a PC id of 0 beside a phone id marks the removal: to delete the album
    // with phone id 57, the block carries IdInPc 0 and IdInDevice 57.
    block->IdInPc = dropPc ? 0 : entry->pcId;
    block->IdInDevice = entry->phoneId;
    block->bDeleteFile = provider->DeleteAfterImport() ? 1 : 0;
    // Only an import needs a place on the PC to write to; a sync block leaves the location empty.
    // A root path longer than the field is cut by PutCut.
    if (mode == kModeImport)
    {
        PutCut(block->wszAlbumLocationOnPc, provider->RootPathText());
    }
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger(); logger && logger->GetLogLevel() <= 1)
    {
        logger->Debug(u"%s:", logName);
        logger->Debug(u"---Name:%s", entry->strName.c_str());
        logger->Debug(u"---SyncMode:%d", block->SyncMode);
        logger->Debug(u"---PCID:%lld", static_cast<long long>(block->IdInPc));
        logger->Debug(u"---DevID:%lld", static_cast<long long>(block->IdInDevice));
        logger->Debug(u"---IsImport:%d", provider->ImportFromPhone() ? 1 : 0);
        logger->Debug(u"---IsDeleteAfterImport:%d", block->bDeleteFile);
        logger->Debug(u"---wszAlbumLocationOnPc:%s", block->wszAlbumLocationOnPc);
        logger->Debug(u"End");
    }
    m_albums.push_back(std::move(block));
}

// Queues the sync blocks, then the removals, then the imports. The removals must come before the
// imports, because DeleteUncheckedFolder sets the bDeleteScheduled flag that the import loop
// reads.
void CMultiMediaSyncEngine::AddPhotoAlbums()
{
    CBaseDataProvider* provider = m_providers[kPhoto];
    if (!(provider->ImportFromPhone() || provider->SyncToPhone()) || !AddCategory(kPhoto))
    {
        return;
    }
    bool rootSelected = false;
    if (provider->SyncToPhone())
    {
        for (const auto& entry : provider->AlbumEntries())
        {
            // With all albums chosen the root is left out and every other entry goes; otherwise
            // the ticks decide, and the root can be one of them. rootSelected can therefore become
            // true only in the second case.
            if (provider->AllAlbums() ? !entry->bRoot : entry->bSelected)
            {
                rootSelected = rootSelected || (entry->bRoot && entry->bSelected);
                QueueBlock(kPhoto, kModeSync, false, entry.get(), u"SetPhotoAlbum");
            }
        }
        // The sync blocks above stay queued even when the choices could not be read; only the
        // removals depend on them.
        if (ChoicesAreSure(kPhoto))
        {
            DeleteUncheckedFolder();
        }
    }
    if (provider->ImportFromPhone())
    {
        // A root already queued for the sync is not queued again as an import.
        if (!rootSelected)
        {
            for (const auto& entry : provider->AlbumEntries())
            {
                if (entry->bRoot)
                {
                    QueueBlock(kPhoto, kModeImport, false, entry.get(), u"SetPhotoAlbum");
                    break;
                }
            }
        }
        for (const auto& collection : provider->CollectionEntries())
        {
            // Of the phone's albums, only those of group type 1 are imported, without the root and
            // without those this sync is about to delete.
            if (!collection->bRoot && collection->lGroupType == 1 && !collection->bDeleteScheduled)
            {
                QueueBlock(kPhoto, kModeImport, false, collection.get(), u"SetPhotoAlbum");
            }
        }
    }
}

// Follows the same order as the photos, with the playlist removals between the sync and the import
// blocks, so that no playlist is both deleted and imported.
void CMultiMediaSyncEngine::AddMusicAlbums()
{
    CBaseDataProvider* provider = m_providers[kMusic];
    if (!(provider->ImportFromPhone() || provider->SyncToPhone()) || !AddCategory(kMusic))
    {
        return;
    }
    bool rootSelected = false;
    if (provider->SyncToPhone())
    {
        for (const auto& entry : provider->AlbumEntries())
        {
            if (provider->AllAlbums() ? !entry->bRoot : entry->bSelected)
            {
                rootSelected = rootSelected || (entry->bRoot && entry->bSelected);
                QueueBlock(kMusic, kModeSync, false, entry.get(), u"SetMusicAlbum");
            }
        }
        if (ChoicesAreSure(kMusic))
        {
            DeleteUncheckedPlaylist();
        }
    }
    if (provider->ImportFromPhone())
    {
        // Makes SetSyncAlbums save the PC's music library before the requests go out, and Finish
        // save it once more when the session ends.
        m_bMusicChanges = true;
        if (!rootSelected)
        {
            for (const auto& entry : provider->AlbumEntries())
            {
                if (entry->bRoot)
                {
                    QueueBlock(kMusic, kModeImport, false, entry.get(), u"SetMusicAlbum");
                    break;
                }
            }
        }
        for (const auto& collection : provider->CollectionEntries())
        {
            if (!collection->bRoot && collection->lGroupType == 1 && !collection->bDeleteScheduled)
            {
                QueueBlock(kMusic, kModeImport, false, collection.get(), u"SetMusicAlbum");
            }
        }
    }
}

// Video sends one sync block, for the root, in place of one for each album. The picked albums are
// told apart by a mark set on the PC side, so the marks must be set before the block is sent.
void CMultiMediaSyncEngine::AddVideoAlbums()
{
    CBaseDataProvider* provider = m_providers[kVideo];
    if (!(provider->ImportFromPhone() || provider->SyncToPhone()) || !AddCategory(kVideo))
    {
        return;
    }
    bool rootSelected = false;
    CComMediaMgt* pc = provider->PCManager();
    // Its sync removes from the phone what is not picked: only with the picks known.
    if (provider->SyncToPhone() && ChoicesAreSure(kVideo))
    {
        const ProviderEntry* root = nullptr;
        for (const auto& entry : provider->AlbumEntries())
        {
            if (entry->bRoot)
            {
                root = entry.get();
                break;
            }
        }
        // Without a root entry there is no block to carry the sync, so no album is marked either.
        if (root != nullptr)
        {
            for (const auto& entry : provider->AlbumEntries())
            {
                // With all albums chosen, entries of group type 0 are left out along with the
                // root; otherwise the tick alone decides.
                const bool marked = provider->AllAlbums() ? !entry->bRoot && entry->lGroupType != 0
                                                          : entry->bSelected;
                // An album that cannot be marked is logged, and the loop goes on with the others.
                if (marked && pc != nullptr && !pc->SetOperateState(entry->pcId, 0))
                {
                    SyncMgtError(u"CMultiMediaSyncEngine: %s is not marked for the sync",
                                 entry->strName.c_str());
                }
                // Counts the root only when the user ticked it; with all albums chosen it stays
                // false, and the import below still queues the root.
                rootSelected =
                    rootSelected || (!provider->AllAlbums() && entry->bRoot && entry->bSelected);
            }
            QueueBlock(kVideo, kModeSync, false, root, u"SetVideoAlbum");
        }
    }
    if (provider->ImportFromPhone())
    {
        if (!rootSelected)
        {
            for (const auto& entry : provider->AlbumEntries())
            {
                if (entry->bRoot)
                {
                    QueueBlock(kVideo, kModeImport, false, entry.get(), u"SetVideoAlbum");
                    break;
                }
            }
        }
        for (const auto& collection : provider->CollectionEntries())
        {
            if (!collection->bRoot && collection->lGroupType == 1 && !collection->bDeleteScheduled)
            {
                QueueBlock(kVideo, kModeImport, false, collection.get(), u"SetVideoAlbum");
            }
        }
    }
}

// Podcasts have two root entries, told apart by bThird: the one with the flag carries the sync,
// the one without it the import. As with video, the picked albums are marked on the PC side and
// the root's block stands for them.
void CMultiMediaSyncEngine::AddPodcastAlbums()
{
    CBaseDataProvider* provider = m_providers[kPodcast];
    if (!(provider->ImportFromPhone() || provider->SyncToPhone()) || !AddCategory(kPodcast))
    {
        return;
    }
    CComMediaMgt* pc = provider->PCManager();
    if (provider->SyncToPhone() && ChoicesAreSure(kPodcast))
    {
        const ProviderEntry* root = nullptr;
        for (const auto& entry : provider->AlbumEntries())
        {
            if (entry->bRoot && entry->bThird)
            {
                root = entry.get();
                break;
            }
        }
        if (root != nullptr)
        {
            for (const auto& entry : provider->AlbumEntries())
            {
                const bool marked = provider->AllAlbums() ? !entry->bRoot && entry->lGroupType != 0
                                                          : entry->bSelected;
                if (marked && pc != nullptr && !pc->SetOperateState(entry->pcId, 0))
                {
                    SyncMgtError(u"CMultiMediaSyncEngine: %s is not marked for the sync",
                                 entry->strName.c_str());
                }
            }
            QueueBlock(kPodcast, kModeSync, false, root, u"SetPodCastAlbum");
        }
    }
    if (provider->ImportFromPhone())
    {
        for (const auto& entry : provider->AlbumEntries())
        {
            // The import takes this one root and no single collections, unlike the other three
            // kinds.
            if (entry->bRoot && !entry->bThird)
            {
                QueueBlock(kPodcast, kModeImport, false, entry.get(), u"SetPodCastAlbum");
                break;
            }
        }
    }
}

// Queues a removal for each phone album whose entry was unticked. Albums on the phone and entries
// on the PC are matched by phone id: a collection with phone id 12 is removed when the entry with
// phone id 12 is on the phone, not selected, and its untick is stored.
void CMultiMediaSyncEngine::DeleteUncheckedFolder()
{
    CBaseDataProvider* provider = m_providers[kPhoto];
    // When all albums are chosen, a missing tick says nothing about what the user wants, so
    // nothing may be removed.
    if (provider->AllAlbums())
    {
        return;
    }
    // The collections are the provider's; the flag keeps the import from
    // asking for an album this sync deletes.
    for (const auto& collection : provider->CollectionEntries())
    {
        if (collection->bRoot)
        {
            continue;
        }
        for (const auto& entry : provider->AlbumEntries())
        {
            if (entry->phoneId == collection->phoneId && !entry->bSelected && entry->bOnPhone)
            {
                // An album kept here has its history entry written by the call itself, and gets
                // neither a block nor the flag.
                if (KeptUnlessUnticked(kPhoto, *entry, *collection))
                {
                    break;
                }
                SyncMgtDebug(u"need delete unchecked Folder %s", collection->strName.c_str());
                QueueBlock(kPhoto, kModeSync, true, collection.get(), u"SetPhotoAlbum");
                collection->bDeleteScheduled = true;
                break;
            }
        }
    }
}

// Queues the removals of playlists, for two reasons: the playlist is gone from the PC, or the user
// unticked it. Renames are settled first, since a renamed playlist could otherwise be taken for
// one that is gone.
void CMultiMediaSyncEngine::DeleteUncheckedPlaylist()
{
    CBaseDataProvider* provider = m_providers[kMusic];
    // A playlist renamed on the PC follows its new name on the phone; one
    // that may have been renamed stays as it is.
    std::vector<ItemID> undecided;
    for (const PlaylistRename& rename : provider->Renames())
    {
        // A rename with PC id 0 has no single PC playlist to follow. Its phone id is remembered so
        // that the loop below does not take it for one gone from the PC.
        if (rename.pcId == 0)
        {
            undecided.push_back(rename.phoneId);
        }
        CHistoryManager::GetInstance()->AddFileRecord(
            enumSyncKind_Music,
            rename.pcId != 0 ? enumHistoryFile_PlaylistRenamed : enumHistoryFile_PlaylistUndecided,
            rename.strPhoneName.c_str(), rename.strPcName.c_str(), rename.strPhoneName.c_str(),
            nullptr);
    }
    for (const auto& collection : provider->CollectionEntries())
    {
        if (collection->bRoot)
        {
            continue;
        }
        // A playlist gone from the PC goes from the phone; one still there
        // when the user unticked it.
        bool remove = collection->pcId == 0 && std::find(undecided.begin(), undecided.end(),
                                                         collection->phoneId) == undecided.end();
        // The ticks are asked only for a playlist not already marked for removal, and not at all
        // when all albums are chosen. A playlist gone from the PC is removed in either case.
        if (!remove && !provider->AllAlbums())
        {
            for (const auto& entry : provider->AlbumEntries())
            {
                if (entry->phoneId == collection->phoneId && !entry->bSelected && entry->bOnPhone)
                {
                    // The answer is turned round: the call returns true for a playlist that stays.
                    remove = !KeptUnlessUnticked(kMusic, *entry, *collection);
                    break;
                }
            }
        }
        if (remove)
        {
            SyncMgtDebug(u"need delete unchecked Playlist %s", collection->strName.c_str());
            QueueBlock(kMusic, kModeSync, true, collection.get(), u"SetMusicAlbum");
            collection->bDeleteScheduled = true;
        }
    }
}

// Gives the name for the last imported music as the model name, a backslash and a title. The owner
// writes the title into the buffer during Notify; if it leaves the buffer empty, a model "X" gives
// "X\\IMPORTED MUSIC".
std::u16string CMultiMediaSyncEngine::GetImportedMusicName()
{
    WCHAR name[MAX_PATH] = {};
    Notify(enumSyncCallback_ImportedMusicName, reinterpret_cast<std::intptr_t>(name), MAX_PATH);
    // Ends the text inside the buffer even if the owner filled it to the last character.
    name[MAX_PATH - 1] = u'\0';
    std::u16string model;
    if (CProfileMgt* profiles = CProfileMgt::GetInstance())
    {
        // The model name is copied under the profiles' lock, which is released before the text is
        // put together.
        std::lock_guard guard(profiles->GetLock());
        model = profiles->GetModelDisplayName();
    }
    return model + u"\\" + (name[0] != u'\0' ? std::u16string(name) : u"IMPORTED MUSIC");
}

// Sends what the Add methods queued: the categories first, then the albums, then the name for
// imported music. A failed save of the music changes is logged and does not stop the sending.
bool CMultiMediaSyncEngine::SetSyncAlbums()
{
    if (m_bMusicChanges && m_providers[kMusic]->PCManager() != nullptr &&
        !SaveCategoryChanges(true))
    {
        SyncMgtError(u"CMultiMediaSyncEngine: the music changes are not saved");
    }
    bool sent = true;
    for (const auto& info : m_categories)
    {
        // The call stands before "&& sent" so that it runs even after an earlier refusal. The
        // other way round, the first refusal would keep all later requests from being sent.
        sent = m_pTidewell->SetCategoryInfo(info.get()) && sent;
    }
    for (const auto& album : m_albums)
    {
        sent = m_pTidewell->SetSyncAlbumInfo(album.get()) && sent;
    }
    if (m_providers[kMusic]->ImportFromPhone())
    {
        auto record = std::make_unique<AlbumSyncLastImported>();
        *record = AlbumSyncLastImported{};
        record->lType = 1;
        PutCut(record->wszName, GetImportedMusicName());
        sent = m_pTidewell->SetSyncLastImportInfo(record.get()) && sent;
        SyncMgtDebug(u"SetSyncLastImportInfo = (%s)", record->wszName);
    }
    // A request the album sync engine refused would sync less than asked.
    if (!sent)
    {
        SyncMgtError(u"CMultiMediaSyncEngine::Init: the album sync engine refused a request");
    }
    return sent;
}

// Blocks the calling thread for the whole sync. False means that the session is missing or did not
// begin to prepare; after a time-out or a cancel it still returns true, and the result code, error
// flag and state tell how it went.
bool CMultiMediaSyncEngine::Start()
{
    SyncMgtDebug(u"CMultiMediaSyncEngine::Start");
    // Must be set before the session prepares: Cancel passes its request on only in this state,
    // and an event may change the state as soon as preparing begins.
    m_lState = enumEngineState_Started;
    m_categories.clear();
    m_albums.clear();
    // Restarts the count of silence, so that time spent between Init and Start does not use up the
    // limit.
    m_llLastEvent = NowTicks();
    if (!m_pTidewell || !m_pTidewell->PrepareSync())
    {
        m_bError = true;
        return false;
    }
    // Bounded by the engine's silence, not by the sync's length.
    while (!WaitCompletion(std::chrono::milliseconds(500)))
    {
        // HandleEvent renews m_llLastEvent with every event, so a long sync that keeps reporting
        // is not stopped. The check runs about every 500 ms, so the cancel can come that much
        // after the limit.
        if (NowTicks() - m_llLastEvent > m_idleLimit.count())
        {
            SyncMgtError(u"CMultiMediaSyncEngine::Start: no answer from the album sync engine for "
                         u"%lld ms, cancelled",
                         static_cast<long long>(m_idleLimit.count()));
            m_lResultCode = enumMediaSyncResult_TimeOut;
            m_bError = true;
            // The wait is needed because a cancelled session still reports through Finish, which
            // fills the results. If the cancel is refused or goes unanswered, Start goes on
            // without them.
            if (!m_pTidewell->Cancel() || !WaitCompletion(kCancelAnswer))
            {
                SyncMgtError(u"CMultiMediaSyncEngine::Start: the album sync engine does not stop");
            }
            break;
        }
    }
    std::this_thread::sleep_for(kAfterCompletion);
    // Checked last, so a full phone replaces a time-out code set above. TellPhoneFull takes the
    // file names from m_results, which Finish fills before it ends the wait.
    if (m_bPhoneFull)
    {
        m_lResultCode = enumMediaSyncResult_PhoneFull;
        TellPhoneFull();
    }
    return true;
}

// Returns true in every case; a refusal by the session is only logged. It does not wait for the
// end, which comes later as the cancel-completed event.
bool CMultiMediaSyncEngine::Cancel()
{
    SyncMgtDebug(u"CMultiMediaSyncEngine::Cancel");
    // The exchange lets one caller through when the user and a full phone ask at the same time, so
    // the session gets a single request from here.
    const bool wasCancelled = m_bCancel.exchange(true);
    if (!wasCancelled && m_lState == enumEngineState_Started && m_pTidewell &&
        !m_pTidewell->Cancel())
    {
        SyncMgtError(u"CMultiMediaSyncEngine::Cancel: the album sync engine refused");
    }
    return true;
}

void CMultiMediaSyncEngine::PrepareComplete()
{
    SyncMgtDebug(u"CMultiMediaSyncEngine::PrepareComplete");
    // Set before StartSync, since progress may arrive while that call is still running and
    // HandleEvent needs the flag to leave the preparing stage.
    m_bPrepared = true;
    // A start that finds nothing to copy (only removals, or nothing at all)
    // has completed the sync before it answers.
    if (!m_pTidewell->StartSync() && m_lState != enumEngineState_Completed)
    {
        // Nothing further comes from a session that does not start.
        SyncMgtError(u"CMultiMediaSyncEngine::PrepareComplete: the sync does not start");
        m_bError = true;
        // Without this, Start would wait for an event that does not come, until the silence limit
        // ran out.
        Finish(enumEngineState_Cancelled);
    }
}

// Closes the session for each way it can end. The order counts: the changes are saved, the state
// is set and the results are collected before the signal, because Start goes on to read them as
// soon as it is woken.
void CMultiMediaSyncEngine::Finish(std::int32_t state)
{
    SetTimeValue(0);
    if (m_bMusicChanges && !SaveCategoryChanges(false))
    {
        SyncMgtError(u"CMultiMediaSyncEngine: the music changes are not saved");
    }
    m_lState = state;
    OnFinished();
    SignalCompletion();
}

// True when the library reports 0 for its save; false also when music has no PC manager to save
// with.
bool CMultiMediaSyncEngine::SaveCategoryChanges(bool flag)
{
    CBaseDataProvider* music = m_providers[kMusic];
    if (music == nullptr || music->PCManager() == nullptr)
    {
        return false;
    }
    (void)flag; // the media library's save takes no flag
    return music->PCManager()->SaveChanges() == 0;
}

// Makes one record for each kind, also for those that took no part. The loop counts as the album
// sync engine does, so the records carry the kinds 1, 0, 2 and 3 in that order.
void CMultiMediaSyncEngine::OnFinished()
{
    for (std::int32_t kind = 0; kind < 4; ++kind)
    {
        auto record = std::make_unique<SyncResultRecord>();
        record->lKind = MapAlbumSyncKind(kind);
        // The report is asked for by the album sync engine's own number, not by the mapped one in
        // the record.
        CollectReport(record.get(), kind);
        m_results.push_back(std::move(record));
    }
}

// Adds the kind's failed files to its result record. When the list is incomplete, that is logged
// and the files that did arrive are still added.
void CMultiMediaSyncEngine::CollectReport(SyncResultRecord* record, std::int32_t albumSyncKind)
{
    if (!m_pTidewell)
    {
        return;
    }
    AlbumSyncReport report{};
    if (!m_pTidewell->GetReporter(albumSyncKind, &report))
    {
        SyncMgtError(u"CMultiMediaSyncEngine: no report of kind %d", albumSyncKind);
    }
    std::vector<std::unique_ptr<AlbumSyncFailedFile>> failed;
    if (!m_pTidewell->GetFailedFileList(albumSyncKind, &failed))
    {
        SyncMgtError(u"CMultiMediaSyncEngine: the failed files of kind %d are incomplete",
                     albumSyncKind);
    }
    for (const auto& file : failed)
    {
        // What a full phone stopped before its copy went for want of room too.
        const bool stopped = file->lResult == 0 || file->lResult == DAERR_TIDEWELL_NOTTRANSFERRED;
        // On a full phone a file with result 0, or one marked as not transferred, is listed as
        // failed for want of room. A file that failed for another reason keeps its own code.
        const std::int32_t code = m_bPhoneFull && stopped ? DAERR_TIDEWELL_DISKFULL : file->lResult;
        AddFailedEntry(record, file->wszFile, file->wszSecondPath, code, file->lSide);
    }
}

// Tells the owner how many files were left out and names the first few. The set counts a path
// once, even when several groups list it.
void CMultiMediaSyncEngine::TellPhoneFull()
{
    constexpr std::size_t kNamed = 3;
    std::set<std::u16string> files;
    std::u16string names;
    for (const auto& record : m_results)
    {
        for (const auto& group : record->groups)
        {
            for (const auto& entry : group->entries)
            {
                // The insert runs first, so each new path is counted even when it is no longer
                // named. With five files a.mp3 to e.mp3 the notice names "a.mp3, b.mp3, c.mp3" and
                // gives the count 5.
                if (!files.insert(entry->strPath).second || files.size() > kNamed)
                {
                    continue;
                }
                const std::size_t slash = entry->strPath.find_last_of(u"\\/");
                names += (names.empty() ? u"" : u", ") +
                         entry->strPath.substr(slash == std::u16string::npos ? 0 : slash + 1);
            }
        }
    }
    SyncMgtError(u"CMultiMediaSyncEngine: the phone is full, %d files were not copied",
                 static_cast<int>(files.size()));
    SyncNotice notice;
    notice.lKind = kSyncNoticePhoneFull;
    notice.lFiles = static_cast<std::int32_t>(files.size());
    // Points into a local string, so the owner must copy the names if it needs them after Notify
    // returns.
    notice.pszFiles = names.c_str();
    Notify(enumSyncCallback_Notice, reinterpret_cast<std::intptr_t>(&notice));
}

// Writes one removal to the history and picks its operation from the reason bits. A reason of not
// chosen gives 3 for a playlist's file and 4 for a folder's; a reason that is not in the table
// falls back to 5 or 6, the file having left its playlist or folder.
void CMultiMediaSyncEngine::RecordRemoval(std::int32_t kind, const AlbumSyncProgress& record)
{
    // Why a file left the phone, as the history says it of a playlist's
    // file and of a folder's.
    static constexpr struct
    {
        std::int32_t reason;
        std::int32_t playlist;
        std::int32_t folder;
    } kReasons[] = {
        {enumAlbumSyncRemoval_NotChosen, enumHistoryFile_PlaylistNotChosen,
         enumHistoryFile_FolderNotChosen},
        {enumAlbumSyncRemoval_GoneFromPc, enumHistoryFile_GoneFromPc, enumHistoryFile_GoneFromPc},
        {enumAlbumSyncRemoval_Imported, enumHistoryFile_MovedToPc, enumHistoryFile_MovedToPc},
        {enumAlbumSyncRemoval_MovedOnPc, enumHistoryFile_MovedOnPc, enumHistoryFile_MovedOnPc},
    };
    const std::int32_t reason = record.lReserved;
    const bool playlist = (reason & enumAlbumSyncRemoval_Playlist) != 0;
    std::int32_t operation = playlist ? enumHistoryFile_LeftPlaylist : enumHistoryFile_LeftFolder;
    for (const auto& known : kReasons)
    {
        // The mask takes away the playlist and entry-only flags, which share the number with the
        // reason.
        if ((reason & enumAlbumSyncRemoval_ReasonMask) == known.reason)
        {
            operation = playlist ? known.playlist : known.folder;
        }
    }
    // Tested last, so it overrides whatever the table gave: the file itself stays on the phone,
    // and the history must not say that it left.
    if ((reason & enumAlbumSyncRemoval_EntryOnly) != 0)
    {
        operation = enumHistoryFile_PlaylistEntryOnly;
    }
    CHistoryManager::GetInstance()->AddFileRecord(
        kind, operation, record.wszSourceName, record.wszTargetName, record.wszSourcePath, nullptr);
}

// Decides whether an album that shows no tick may be removed: false when the provider confirms the
// user's untick, true when the album has to stay. A kept album is logged and written to the
// history here, so callers only skip it.
bool CMultiMediaSyncEngine::KeptUnlessUnticked(ProviderSlot slot, const ProviderEntry& entry,
                                               const ProviderEntry& collection)
{
    if (m_providers[slot]->WasUnticked(entry))
    {
        return false;
    }
    // Unticked, yet no choice of the user's says so (its tick is missing):
    // the album stays on the phone.
    SyncMgtError(u"CMultiMediaSyncEngine: %s is kept on the phone, no untick of it is stored",
                 collection.strName.c_str());
    CHistoryManager::GetInstance()->AddFileRecord(
        MapAlbumSyncKind(slot),
        slot == kMusic ? enumHistoryFile_PlaylistKept : enumHistoryFile_FolderKept,
        collection.strName.c_str(), entry.strName.c_str(), collection.strName.c_str(), nullptr);
    return true;
}

// Guards whatever takes files off the phone. Callers ask only for a kind that syncs to the phone,
// so a kind that is only imported gets no entry about withheld removals.
bool CMultiMediaSyncEngine::ChoicesAreSure(ProviderSlot slot)
{
    if (m_providers[slot]->ChoicesRead())
    {
        return true;
    }
    // What the user chose is not known: nothing of the kind leaves the phone.
    SyncMgtError(u"CMultiMediaSyncEngine: the choices of kind %d could not be read, nothing is "
                 u"removed from the phone",
                 static_cast<int>(slot));
    CHistoryManager::GetInstance()->AddFileRecord(MapAlbumSyncKind(slot),
                                                  enumHistoryFile_RemovalsWithheld, nullptr,
                                                  nullptr, nullptr, nullptr);
    return false;
}

// The plain function the session can call. It finds the engine again from the user data and
// ignores an event that carries none.
void CMultiMediaSyncEngine::OnAlbumSyncEvent(std::uintptr_t userData, std::int32_t event,
                                             std::intptr_t value1, std::intptr_t value2,
                                             std::intptr_t extra)
{
    if (auto* engine = reinterpret_cast<CMultiMediaSyncEngine*>(userData))
    {
        engine->HandleEvent(event, value1, value2, extra);
    }
}

// Takes the events on the threads that raise them, so what it touches must bear calls side by
// side. What value1, value2 and extra hold depends on the event: value1 is a media kind for
// progress, an error code for an error and the total count for the start of the transfer.
void CMultiMediaSyncEngine::HandleEvent(std::int32_t event, std::intptr_t value1,
                                        std::intptr_t value2, std::intptr_t extra)
{
    // Done before the event is looked at, so even one that is not handled below counts as a sign
    // of life for Start.
    m_llLastEvent = NowTicks();
    switch (event)
    {
    case DA_EVENT_TIDEWELL_COMPLETED:
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_COMPLETED Enter");
        Finish(enumEngineState_Completed);
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_COMPLETED Leave");
        break;
    case DA_EVENT_TIDEWELL_ERROE:
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_ERROE");
        m_bError = true;
        if (value1 == DAERR_TIDEWELL_DISKFULL)
        {
            // The flag goes up before the cancel, so that it is in place when the cancelled
            // session reaches CollectReport and when Start chooses its result code.
            m_bPhoneFull = true;
            Cancel();
        }
        break;
    case DA_EVENT_TIDEWELL_PROGRESS:
    {
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_PROGRESS");
        const auto* progress = reinterpret_cast<const AlbumSyncProgress*>(value2);
        if (progress != nullptr)
        {
            double percent = 0.0;
            const std::int32_t total = m_lTotalCount;
            // Until the start of the transfer has given a total, the progress stays at 0 and the
            // done count is not passed on.
            if (total > 0)
            {
                SetDoneCount(progress->lDoneCount);
                // With 30 of 120 files done this gives 30 / 120 * 100 = 25. The cast to double
                // comes before the division, which would otherwise drop the fraction.
                percent = static_cast<double>(static_cast<std::uint32_t>(progress->lDoneCount)) /
                          total * 100.0;
            }
            SetProgress(percent);
            const std::int32_t kind = MapAlbumSyncKind(value1);
            // Transfer threads report side by side: a done count is listed
            // once, by whichever thread raises the last count seen. A removal
            // from the phone is reported once, by the thread that made it.
            const std::int32_t done = progress->lDoneCount;
            std::int32_t last = m_lLastDoneCount;
            bool raised = false;
            const bool removal = progress->lOperation == enumAlbumSyncOperation_DeletedOnDevice;
            if (removal && progress->lSucceeded != 0 && kind != enumSyncKind_None)
            {
                RecordRemoval(kind, *progress);
            }
            else if (!removal && progress->lSucceeded != 0 && kind != enumSyncKind_None)
            {
                // A failed exchange reloads last, and the loop ends once another thread has
                // reached this count. With 4 as the last count and two reports of 5, the first
                // raises it and is listed; the second finds 5 and adds nothing.
                while (done > last &&
                       !(raised = m_lLastDoneCount.compare_exchange_weak(last, done)))
                {
                }
            }
            if (raised)
            {
                // Operation 3 is entered as a copy from the phone, any other as a copy to it.
                // Removals do not get here, since they leave raised false.
                CHistoryManager::GetInstance()->AddFileRecord(
                    kind, progress->lOperation == 3 ? 2 : 1, progress->wszSourceName,
                    progress->wszTargetName, progress->wszSourcePath, progress->wszTargetPath);
            }
        }
        // Progress that arrives before the prepare-completed event does not end the preparing
        // stage.
        if (m_bPrepared && m_bPreparing)
        {
            SetPrepared();
        }
        break;
    }
    case DA_EVENT_TIDEWELL_PREPARECOMPLETED:
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_PREPARECOMPLETED");
        PrepareComplete();
        break;
    case DA_EVENT_TIDEWELL_CANCELCOMPLETED:
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_CANCELCOMPLETED Enter");
        // A cancelled session ends through the same steps as a completed one, so the files that
        // failed up to then are still collected.
        Finish(enumEngineState_Cancelled);
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_CANCELCOMPLETED Leave");
        break;
    case DA_EVENT_TIDEWELL_ITEMSTARTED:
        // The transfer library's record here holds the item's percent only,
        // no action: the two kinds of transfer are told apart by the
        // progress records that follow.
        if (value2 != 0 && extra != 0)
        {
            SetCurrentItem(1, MapAlbumSyncKind(value1));
        }
        break;
    case DA_EVENT_TIDEWELL_STARTTRANSFER:
        SyncMgtDebug(u"CMultiMediaSyncEngine::DA_EVENT_TIDEWELL_STARTTRANSFER");
        SetTotalCount(static_cast<std::int32_t>(value1));
        break;
    case DA_EVENT_TIDEWELL_ALBUMERROR:
    {
        const auto* notice = reinterpret_cast<const AlbumSyncNotice*>(value2);
        const std::int32_t kind = MapAlbumSyncKind(value1);
        if (notice != nullptr && value1 <= 3 && kind != enumSyncKind_None)
        {
            CHistoryManager::GetInstance()->AddFailedFile(kind, notice->wszPath, nullptr,
                                                          notice->lResult, notice->lOrigin);
        }
        break;
    }
    case DA_EVENT_TIDEWELL_CONFIRMDELETE:
    case DA_EVENT_TIDEWELL_CONFIRMOVERWRITE:
    {
        // The asking thread waits here until the owner has answered.
        auto* answer = reinterpret_cast<std::int32_t*>(extra);
        const auto* record = reinterpret_cast<const AlbumSyncProgress*>(value2);
        SyncConfirmation confirmation;
        // Starts from the answer the asking thread already holds, or 1 if it gave no place for
        // one, so an owner that does not decide leaves that value in force.
        confirmation.lAnswer = answer != nullptr ? *answer : 1;
        std::u16string file;
        // Only a question about a deletion names its file and folder; one about overwriting
        // carries just the answer field.
        if (event == DA_EVENT_TIDEWELL_CONFIRMDELETE && record != nullptr)
        {
            file = PhoneShownPath(record->wszSourcePath);
            // Points into the local string above, which lives until the question has been
            // answered.
            confirmation.pszFile = file.c_str();
            confirmation.pszFolder = record->wszTargetName;
        }
        Notify(enumSyncCallback_Question, event, reinterpret_cast<std::intptr_t>(&confirmation));
        if (answer != nullptr)
        {
            *answer = confirmation.lAnswer;
        }
        break;
    }
    case kQuestionEvent:
        Notify(enumSyncCallback_Question, event, 0);
        break;
    case kRemainingTimeEvent:
        // The remaining time comes as a pointer to a 64-bit number; without one the value shown
        // last stays.
        if (extra != 0)
        {
            SetTimeValue(static_cast<double>(*reinterpret_cast<const std::int64_t*>(extra)));
        }
        break;
    case kTranscodingProgress:
        // Transcoding can be the first work after the preparation, so it ends the preparing stage
        // just as progress does. The item's kind is judged from its path, and an event without a
        // path gives enumSyncKind_None.
        if (m_bPrepared && m_bPreparing)
        {
            SetPrepared();
            const WCHAR* path = extra != 0 ? reinterpret_cast<const WCHAR*>(extra) : nullptr;
            SetCurrentItem(1, KindOfExtension(path));
        }
        break;
    default:
        break;
    }
}

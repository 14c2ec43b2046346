#pragma once

// Media syncs through the sync manager over the real album sync engine, the
// transfer, category and device libraries, with the settings tests' media
// library fixture: the profile, the simulated phone and the managers.

#include "app/settings/DataProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/tests/media_fixture.h"
#include "app/sync/HistoryManager.h"
#include "app/sync/SyncManager.h"
#include "lib/albumsync/TidewellRecords.h"
#include "platform/module/library.h"
#include "testing/media/media_fixtures.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <set>

namespace tsy_sync_test
{
using namespace tsy_settings_test;
using Codes = std::vector<std::int32_t>;

// The owner of the sync, as the sync window is: records every code, reads
// the figures under the manager's lock, answers questions, and may act on a
// code (on the calling thread).
struct SyncOwner
{
    CSyncManager* manager = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    Codes codes;
    std::set<std::int32_t> seen; // what WaitFor asks about
    std::int32_t lastTotal = 0;
    std::int32_t questions = 0;
    std::int32_t answer = 0;
    std::function<void(std::int32_t code)> onCode;
    std::function<void(const SyncNotice& notice)> onNotice;

    static void Callback(std::uintptr_t user, std::int32_t code, std::intptr_t a, std::intptr_t b)
    {
        auto* self = reinterpret_cast<SyncOwner*>(user);
        if (code == enumSyncCallback_ImportedMusicName && a != 0)
        {
            return;
        }
        if (code == enumSyncCallback_Question)
        {
            std::lock_guard guard(self->lock);
            ++self->questions;
            if (a == DA_EVENT_TIDEWELL_CONFIRMOVERWRITE && b != 0)
            {
                *reinterpret_cast<std::int32_t*>(b) = self->answer;
            }
        }
        if (code >= enumSyncCallback_Progress && code <= enumSyncCallback_RemainingTime)
        {
            std::lock_guard managerGuard(self->manager->GetLock());
            if (CBaseSyncEngine* engine = self->manager->CurrentEngine())
            {
                EXPECT_GE(engine->GetProgress(), 0.0);
                EXPECT_LE(engine->GetProgress(), 100.0);
            }
            if (code == enumSyncCallback_TotalCount)
            {
                self->lastTotal = self->manager->GetTotalCount();
            }
        }
        if (code == enumSyncCallback_Notice && a != 0 && self->onNotice)
        {
            self->onNotice(*reinterpret_cast<const SyncNotice*>(a));
        }
        if (self->onCode)
        {
            self->onCode(code);
        }
        std::lock_guard guard(self->lock);
        self->codes.push_back(code);
        // A waiter waits for a code's first arrival only: the figures that
        // come with every file wake nobody.
        if (self->seen.insert(code).second)
        {
            self->changed.notify_all();
        }
    }
    bool WaitFor(std::int32_t code, std::chrono::seconds within = std::chrono::seconds(180))
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, within, [&] { return seen.contains(code); });
    }
    // The codes with the engine's repeated figures folded into one each.
    Codes Outline()
    {
        std::lock_guard guard(lock);
        Codes outline;
        for (std::int32_t code : codes)
        {
            const bool figure =
                code >= enumSyncCallback_Progress && code <= enumSyncCallback_RemainingTime;
            if (!(figure && !outline.empty() && outline.back() == 0))
            {
                outline.push_back(figure ? 0 : code);
            }
        }
        return outline;
    }
};

struct SyncOutcome
{
    Codes outline;
    std::int32_t resultCode = 0;
    std::int32_t total = 0;
    std::vector<HistoryKindRecord> history;
    std::size_t failedResults = 0;
    std::int32_t questions = 0;

    std::size_t Copied(std::int32_t kind) const
    {
        std::size_t n = 0;
        for (const HistoryKindRecord& record : history)
        {
            if (record.lKind == kind)
            {
                n += static_cast<std::size_t>(
                    std::count_if(record.entries.begin(), record.entries.end(),
                                  [](const HistoryEntry& e) { return e.bSuccess; }));
            }
        }
        return n;
    }
    std::size_t Failed() const
    {
        std::size_t n = 0;
        for (const HistoryKindRecord& record : history)
        {
            n += static_cast<std::size_t>(
                std::count_if(record.entries.begin(), record.entries.end(),
                              [](const HistoryEntry& e) { return !e.bSuccess; }));
        }
        return n;
    }
};

class CMediaSyncFixture : public MediaTest
{
protected:
    // The phone's link ("MSC:" or "MTP:"), set before SetUp.
    std::u16string m_link = u"MSC:";

    void SetUp() override
    {
        MediaTest::SetUp();
        // The album database, the metadata framework and the transcoder
        // engine, registered as the installer registers them.
        for (const char16_t* server : {u"Crateware.dll", u"VDQ/HalMetadata.dll", u"Sablecode.dll"})
        {
            auto registerServer = platform::module::GetProc<HRESULT (*)()>(
                platform::module::LoadLibrary(server), "DllRegisterServer");
            ASSERT_TRUE(registerServer && registerServer() == S_OK) << U8(server);
        }
        ASSERT_TRUE(Profiles().Load());
        MakeMusic();
        ConnectPhone(m_link);
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_facade.GetCurrentDevice().get()));
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
        if (!found)
        {
            NewProfileRequest request{};
            request.bIncludePodcast = true;
            std::copy_n(u"A1B2C3D4E5", 10, request.wszProfileName);
            const std::u16string library = MusicLibrary();
            std::copy(library.begin(), library.end(), request.wszMusicLinkLibrary);
            ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
            ASSERT_TRUE(Profiles().CreateProfile(&request, m_facade.GetCurrentDevice().get()));
        }
        CreatePCManagers();
        // The tree again from the session as its scan left it, as the main
        // window rebuilds it when a scan ends.
        PC(enumMediaKind_Music).BuildGroupTree();
        CreateDeviceMediaMgts();
        ChooseMusicOnly();
    }

    // Two albums of tagged songs, one of them needing a transcode, and
    // MoreSongs() more in the first.
    virtual void MakeMusic()
    {
        const auto& fixtures = corvana::testing::AudioFixtures();
        const auto fixture = [&](const std::string& ext)
        {
            return *std::find_if(fixtures.begin(), fixtures.end(),
                                 [&](const auto& f) { return std::string(f.name).ends_with(ext); });
        };
        stdfs::create_directories(Music() / "Road");
        stdfs::create_directories(Music() / "Night");
        corvana::testing::MakeTone(fixture(".mp3"), Music() / "Road" / "one.mp3", "One");
        corvana::testing::MakeTone(fixture(".mp3"), Music() / "Road" / "two.mp3", "Two");
        // Not among the phone's music formats: transcoded to MP3 on the way.
        corvana::testing::MakeTone(fixture(".ogg"), Music() / "Night" / "three.ogg", "Three");
        for (int i = 0; i < MoreSongs(); ++i)
        {
            stdfs::copy_file(Music() / "Road" / "one.mp3",
                             Music() / "Road" / ("more" + std::to_string(i) + ".mp3"));
        }
    }

    // Songs beyond the three, for syncs that take a while.
    virtual int MoreSongs() const { return 0; }
    // The music library the profile links ("None", or the media player's).
    virtual std::u16string MusicLibrary() const { return u"None"; }

    void TearDown() override
    {
        if (HasFailure())
        {
            // The framework's and the engine's logs tell why.
            std::error_code ec;
            for (const auto& entry : stdfs::recursive_directory_iterator(m_root.Root(), ec))
            {
                const std::string name = entry.path().filename().string();
                if (name.ends_with(".log") &&
                    (name.find("SyncMgt") != std::string::npos || name == "DeviceAccess.log"))
                {
                    const std::string text = ReadFile(entry.path());
                    std::printf("---- %s\n%s\n", name.c_str(),
                                text.substr(text.size() > 8000 ? text.size() - 8000 : 0).c_str());
                }
            }
        }
        MediaTest::TearDown();
    }

    // The music folder synced to the phone; the other kinds left out.
    void ChooseMusicOnly()
    {
        for (INT32 code : {0, 1, 2, 5})
        {
            CBaseDataProvider* provider = GetDataProvider(code);
            ASSERT_NE(provider, nullptr) << code;
            SyncOptionsView view{};
            ASSERT_TRUE(provider->GetSyncOptions(&view));
            view.bSyncThisKind = code == 1;
            view.bSyncToPhone = code == 1;
            view.bAllAlbums = 0;
            view.bImport = 0;
            provider->SetSyncOptions(&view);
            // The whole music folder ("My Music"), as the page ticks it.
            for (const auto& entry : provider->AlbumEntries())
            {
                entry->bSelected = code == 1 && entry->bRoot;
            }
            ASSERT_TRUE(provider->SetSourceFolders()) << code;
        }
    }

    SyncOutcome Sync(SyncOwner& owner, const std::function<void(CSyncManager&)>& during = {})
    {
        SyncOutcome outcome;
        CHistoryManager::GetInstance()->BeginSession();
        {
            CSyncManager manager;
            owner.manager = &manager;
            manager.SetCallback(&SyncOwner::Callback, reinterpret_cast<std::uintptr_t>(&owner));
            SyncTask task{enumSyncTask_Media, 0, 0, false};
            EXPECT_TRUE(manager.AddTask(&task));
            EXPECT_TRUE(manager.Start());
            if (during)
            {
                during(manager);
            }
            EXPECT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver));
            outcome.resultCode = manager.GetResultCode();
            for (const auto& record : manager.GetResults())
            {
                for (const auto& group : record->groups)
                {
                    outcome.failedResults += group->entries.size();
                }
            }
        }
        outcome.outline = owner.Outline();
        outcome.total = owner.lastTotal;
        outcome.history = CHistoryManager::GetInstance()->GetKindRecords();
        outcome.questions = owner.questions;
        return outcome;
    }

    DATE MusicLastSync()
    {
        CBaseDataProvider* music = GetDataProvider(1);
        music->GetLastSyncTime();
        return music->LastSyncTime();
    }

    // The files of the two albums on the phone, as "album/name".
    std::vector<std::string> PhoneMusic()
    {
        std::vector<std::string> names;
        for (const char* album : {"Night", "Road"})
        {
            if (m_link == u"MSC:")
            {
                std::error_code ec;
                for (const auto& entry :
                     stdfs::directory_iterator(PhoneVolume() / "Music" / album, ec))
                {
                    names.push_back(std::string(album) + "/" + entry.path().filename().string());
                }
            }
            else
            {
                for (const std::string& child :
                     m_phones->ChildNames(std::string("phone/Phone/Music/") + album))
                {
                    names.push_back(std::string(album) + "/" + child);
                }
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void Unplug()
    {
        if (m_link == u"MSC:")
        {
            m_deviceTree->Remove("phone");
        }
        else
        {
            m_phones->Remove("phone");
        }
    }
};

} // namespace tsy_sync_test

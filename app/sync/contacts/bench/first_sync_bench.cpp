// A first contacts sync of a vCard-folder address book to an empty phone,
// through the executor, the real address-book server and the simulated
// companion app, against a plain libcurl loop that makes the same service
// calls with the same bodies to the same service (the floor: the phone's
// side of the work), at 2,000 and 5,000 contacts, on a real disk and on
// tmpfs. Beside the times, each contender's own processor time (this
// process's, user and system; the service runs in a process of its own):
// the sync's is what it adds to the exchanges.

#include "app/sync/contacts/ContactConverter.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <curl/curl.h>
#include <stdlib.h>
#include <sys/resource.h>

namespace
{
using namespace contacts_sync_testing;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// This process's processor time so far, user and system, in seconds.
double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// The calls of a first sync, one handle; a connection per call as the
// service's client makes them (on a kept connection the service's separate
// writes of header and body meet the delayed acknowledgement, 40 ms a call).
class PlainLoop
{
public:
    explicit PlainLoop(int port)
        : m_base("http://127.0.0.1:" + std::to_string(port) + "/"), m_curl(curl_easy_init())
    {
        m_headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
        curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Discard);
    }
    ~PlainLoop()
    {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    void Call(const std::string& operation, const std::string& body = {})
    {
        const std::string url = m_base + operation;
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_perform(m_curl);
    }

private:
    std::string m_base;
    CURL* m_curl;
    curl_slist* m_headers;
};

std::string Xml(LtXmlLib9::CXmlGeneratedClass* record)
{
    const LtXmlLib9::CBinaryData data = record->ToXmlStream();
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
}

void FirstSync(benchmark::State& state, std::filesystem::path folder)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path work = folder / "contacts-first-sync";
    std::filesystem::create_directories(work);
    {
        const corvana::testing::TreesOnTheMediumMeasured trees(work);
        corvana::testing::ScopedRoot root;
        std::string why;
        PrepareBook(AddrBookType_OutlookExpress, &why);
        std::unique_ptr<SyncWorld> world =
            std::make_unique<SyncWorld>(AddrBookType_OutlookExpress, root.Root() / "data");
        for (int i = 0; i < count; ++i)
        {
            const std::u16string n = platform::fs::WideFromPath(std::to_string(i));
            world->PcAdd(u"Contact " + n, {}, u"+49 30 " + n);
        }
        // The anchor's bodies: the contacts as the sync sends them.
        std::vector<std::string> bodies;
        std::string pairings;
        {
            CMailClient client(u"Address Book", world->Book(), 0);
            client.Init();
            CContactConverter converter(SyncAccountName(), SyncAccountType());
            CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance(u"controlItems");
            std::int64_t lid = 1;
            for (const auto& contact : client.Contacts())
            {
                AddressBookEntry entry{std::u16string(contact->m_bstrEntryID.View()),
                                       contact->m_dtLastModified, contact->m_pItem.Get()};
                CSmartPtr<ws::CPSRawContact> raw = converter.ToRawContact(&entry, false);
                bodies.push_back(Xml(raw));
                CSmartPtr<ws::CSyncControlItemA> item =
                    ws::CSyncControlItemA::CreateInstance(u"SyncControlItem");
                item->SetLocalEntryID(FormatInt64(lid++));
                item->SetRemoteEntryID(entry.entryID);
                item->SetLocalVersionR(1);
                item->SetLocalVersionW(1);
                item->SetRemoteVersionR(1);
                item->SetRemoteVersionW(1);
                items->GetSyncControlItem()->Add(item);
            }
            pairings = Xml(items);
        }
        std::vector<double> ownCpu;
        std::vector<double> anchorCpu;
        const auto subject = [&]
        {
            // A fresh phone for every run (the old one goes first: it
            // takes its service's address along), and no sync-control cache
            // of the last run: its digests and pairings would make the next
            // no first sync.
            world.reset();
            std::filesystem::remove_all(root.Root() / "data");
            world = std::make_unique<SyncWorld>(AddrBookType_OutlookExpress, root.Root() / "data");
            const double cpu = ProcessorSeconds();
            const auto start = Clock::now();
            const SyncResult result = world->Sync();
            const double seconds = Seconds(start);
            ownCpu.push_back(ProcessorSeconds() - cpu);
            if (!result.bTransfer || result.nDone != count)
            {
                state.SkipWithError("the sync did not copy every contact");
            }
            return seconds;
        };
        const auto anchor = [&]
        {
            corvana::testing::PhoneServices phone(corvana::testing::PhoneServices::kCompanion);
            PlainLoop loop(phone.Companion().Port());
            const double cpu = ProcessorSeconds();
            const auto start = Clock::now();
            for (const char* operation :
                 {"ContactsService/GetSyncAccountType", "ContactsService/GetSyncControl",
                  "ContactsService/PrepareForSyncing", "ContactsService/GetMetaDataOfRawContacts",
                  "ContactsService/GetAllContactGroupIDs", "ContactsService/GetAllMapping"})
            {
                loop.Call(operation);
            }
            for (const std::string& body : bodies)
            {
                loop.Call("ContactsService/AddRawContact", body);
            }
            loop.Call("ContactsService/AddSyncControl", pairings);
            loop.Call("ContactsService/GetAllMapping");
            const double seconds = Seconds(start);
            anchorCpu.push_back(ProcessorSeconds() - cpu);
            return seconds;
        };
        corvana::testing::RunAgainstAnchor(state, subject, anchor);
        state.counters["contacts"] = count;
        state.counters["cpu_median_ms"] = corvana::testing::Median(ownCpu) * 1e3;
        state.counters["anchor_cpu_median_ms"] = corvana::testing::Median(anchorCpu) * 1e3;
        world.reset();
    }
    std::filesystem::remove_all(work);
}

const bool kRegistered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("FirstContactsSync/" + folder.label).c_str(), FirstSync,
                                     folder.path)
            ->Arg(2000)
            ->Arg(5000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            // The floor's own time varies by a fifth from run to run (the
            // phone's service starts a thread a call): enough rounds for a
            // median that holds.
            ->Iterations(20);
    }
    return true;
}();
} // namespace

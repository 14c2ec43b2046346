// Loading an address book as the main program does when it sets up a mail
// client (Refresh, then every contact's display name, entry id and change
// time, then every group's members), against the back end's own listing:
//   SystemBook   the vCard folder, against a plain walk of the folder that
//                reads every file and finds its UID, FN, REV and members
//   Outlook      the desktop's address-book service, against libebook's own
//                listing (every contact, its UID and full name)
// at 1,000 and 10,000 contacts in ten groups, so that the growth shows.
// Every benchmark runs the two in turn, swapping their order each round,
// and reports min and median times and their ratios.
//
// The folder kind runs on a real disk (CORVANA_BENCH_DIR, default
// "bench-work" in the build tree) and on tmpfs (CORVANA_BENCH_TMPFS,
// default /dev/shm). The service keeps its data below TMPDIR; it runs only
// on a session bus of its own, so run the benchmark as
//   TMPDIR=<folder> dbus-run-session -- build-release/bin/rolodeck_bench
// once with TMPDIR on the disk and once on tmpfs. The files and the
// service's database are in the page cache after the first round.

#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/fs/atomic_file.h"
#include "platform/module/library.h"
#include "server/addressbook/RolodeckLib.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"
#include "testing/com/must.h"
#include "testing/eds/eds_service.h"

#include <chrono>
#include <dlfcn.h>
#include <fstream>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ComPtr<INAddrBook> OpenBook(AddrBookType type)
{
    using PFN_Export = HRESULT (*)();
    auto registerServer = platform::module::GetProc<PFN_Export>(
        platform::module::LoadLibrary(u"Rolodeck.dll"), "DllRegisterServer");
    ComPtr<INAddrBookManager> manager;
    ComPtr<INAddrBook> book;
    if (registerServer && SUCCEEDED(registerServer()) &&
        SUCCEEDED(platform::com::CoCreateInstance(CLSID_NAddrBookManager, nullptr, 0x17,
                                                  INAddrBookManager::iid, manager.ReceiveVoid())))
    {
        CORVANA_MUST(manager->GetAddrBookByType(type, book.Receive()));
    }
    return book;
}

// What the main program reads of every contact and group.
std::size_t LoadThroughBook(INAddrBook* book)
{
    std::size_t seen = 0;
    CORVANA_MUST(book->Refresh());
    BOOL ok = 0;
    CORVANA_MUST(book->LocateToFirstContent(&ok));
    for (;;)
    {
        ComPtr<INContactItem> item;
        BOOL found = 0;
        CORVANA_MUST(book->GetNextContact(item.Receive(), &found));
        if (!(found & 0xFFFF))
            break;
        Bstr name;
        Bstr id;
        DATE changed = 0;
        CORVANA_MUST(item->get_DisplayName(name.Receive()));
        CORVANA_MUST(item->get_EntryID(id.Receive()));
        CORVANA_MUST(item->get_LastModificationTime(&changed));
        seen += id.Length() > 0;
    }
    CORVANA_MUST(book->LocateToFirstContent(&ok));
    for (;;)
    {
        ComPtr<INContactGroup> group;
        BOOL found = 0;
        CORVANA_MUST(book->GetNextContactGroup(group.Receive(), &found));
        if (!(found & 0xFFFF))
            break;
        SAFEARRAY* members = nullptr;
        CORVANA_MUST(group->GetContacts(&members));
        seen += members ? members->rgsabound[0].cElements : 0;
        platform::com::SafeArrayDestroy(members);
    }
    return seen;
}

std::string CardText(int i)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + std::to_string(i) + "\r\nFN:Name " +
           std::to_string(i) + "\r\nN:Family " + std::to_string(i) +
           ";Given;;;\r\nTEL;TYPE=CELL:+49 170 " + std::to_string(i) + "\r\nEMAIL;TYPE=INTERNET:n" +
           std::to_string(i) +
           "@example.com\r\nREV:2024-01-02T03:04:05Z\r\n"
           "END:VCARD\r\n";
}

// The plain walk: every file read, its UID, FN and REV found, and a group's members.
std::size_t WalkFolder(const std::filesystem::path& folder)
{
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const char* name : {"\nUID:", "\nFN:", "\nREV:"})
        {
            const std::size_t at = text.find(name);
            seen += at != std::string::npos && text.find('\n', at + 1) != std::string::npos;
        }
        for (std::size_t at = text.find("\nMEMBER:"); at != std::string::npos;
             at = text.find("\nMEMBER:", at + 1))
            ++seen;
    }
    return seen;
}

void SystemBook(benchmark::State& state, const corvana::testing::BenchFolder& where)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path root = where.path / "rolodeck-bench";
    std::filesystem::remove_all(root);
    setenv("CORVANA_ROOT", root.c_str(), 1);
    const std::filesystem::path folder = root / "home" / ".local" / "share" / "contacts";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
    {
        std::ofstream(folder / ("bench-" + std::to_string(i) + ".vcf"), std::ios::binary)
            << CardText(i);
    }
    for (int g = 0; g < 10; ++g)
    {
        std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:group-" + std::to_string(g) +
                           "\r\nKIND:group\r\nFN:Group " + std::to_string(g) +
                           "\r\nN:Group;;;;\r\n";
        for (int i = g; i < count; i += 10)
            card += "MEMBER:urn:uuid:bench-" + std::to_string(i) + "\r\n";
        std::ofstream(folder / ("group-" + std::to_string(g) + ".vcf"), std::ios::binary)
            << card + "END:VCARD\r\n";
    }
    ComPtr<INAddrBook> book = OpenBook(AddrBookType_OutlookExpress);
    if (!book)
    {
        state.SkipWithError("the system book does not open");
        return;
    }
    corvana::testing::RunAgainstAnchor(
        state,
        [&] { return Seconds([&] { benchmark::DoNotOptimize(LoadThroughBook(book.Get())); }); },
        [&] { return Seconds([&] { benchmark::DoNotOptimize(WalkFolder(folder)); }); });
    book.Reset();
    std::filesystem::remove_all(root);
}

// libebook's own listing, bound by name as the server binds it.
struct Listing
{
    void* (*registryNew)(void*, void**);
    void* (*defaultBook)(void*);
    void* (*connect)(void*, unsigned, void*, void**);
    int (*getContacts)(void*, const char*, void**, void*, void**);
    int (*fieldId)(const char*);
    const char* (*getConst)(void*, int);
    void (*unref)(void*);
    void (*freeFull)(void*, void (*)(void*));
    void* client = nullptr;

    bool Bind()
    {
        void* library = dlopen("libebook-1.2.so.21", RTLD_NOW);
        if (!library)
            return false;
        registryNew =
            reinterpret_cast<decltype(registryNew)>(dlsym(library, "e_source_registry_new_sync"));
        defaultBook = reinterpret_cast<decltype(defaultBook)>(
            dlsym(library, "e_source_registry_ref_default_address_book"));
        connect = reinterpret_cast<decltype(connect)>(dlsym(library, "e_book_client_connect_sync"));
        getContacts = reinterpret_cast<decltype(getContacts)>(
            dlsym(library, "e_book_client_get_contacts_sync"));
        fieldId = reinterpret_cast<decltype(fieldId)>(dlsym(library, "e_contact_field_id"));
        getConst = reinterpret_cast<decltype(getConst)>(dlsym(library, "e_contact_get_const"));
        unref = reinterpret_cast<decltype(unref)>(dlsym(library, "g_object_unref"));
        freeFull = reinterpret_cast<decltype(freeFull)>(dlsym(library, "g_slist_free_full"));
        void* registry = registryNew(nullptr, nullptr);
        void* source = registry ? defaultBook(registry) : nullptr;
        client = source ? connect(source, 1, nullptr, nullptr) : nullptr;
        return client != nullptr;
    }

    std::size_t List()
    {
        struct Node
        {
            void* data;
            Node* next;
        };
        void* list = nullptr;
        getContacts(client, "(contains \"x-evolution-any-field\" \"\")", &list, nullptr, nullptr);
        std::size_t seen = 0;
        const int uid = fieldId("id");
        const int name = fieldId("full_name");
        for (Node* node = static_cast<Node*>(list); node; node = node->next)
        {
            seen += getConst(node->data, uid) != nullptr;
            seen += getConst(node->data, name) != nullptr;
        }
        freeFull(list, unref);
        return seen;
    }
};

void Outlook(benchmark::State& state)
{
    std::string why;
    if (!corvana::testing::EdsService::Get(&why))
    {
        state.SkipWithError(why.c_str());
        return;
    }
    // The server's registration and log lie below a root of the run's own.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / "rolodeck-bench-outlook";
    setenv("CORVANA_ROOT", root.c_str(), 1);
    static Listing listing;
    if (!listing.client && !listing.Bind())
    {
        state.SkipWithError("libebook's listing cannot be bound");
        return;
    }
    const std::string count = std::to_string(state.range(0));
    corvana::testing::RunForOutput({"/usr/bin/python3", ROLODECK_READER, "eds-clear"});
    corvana::testing::RunForOutput({"/usr/bin/python3", ROLODECK_READER, "eds-fill", count});
    ComPtr<INAddrBook> book = OpenBook(AddrBookType_Outlook);
    if (!book)
    {
        state.SkipWithError("the service's book does not open");
        return;
    }
    corvana::testing::RunAgainstAnchor(
        state,
        [&] { return Seconds([&] { benchmark::DoNotOptimize(LoadThroughBook(book.Get())); }); },
        [&] { return Seconds([&] { benchmark::DoNotOptimize(listing.List()); }); });
    book.Reset();
    std::filesystem::remove_all(root);
}

const bool kRegistered = []
{
    for (const corvana::testing::BenchFolder& where : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("SystemBook/" + where.label).c_str(),
                                     [where](benchmark::State& state) { SystemBook(state, where); })
            ->Arg(1000)
            ->Arg(10000)
            ->Iterations(8)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    std::string label =
        "Outlook/" + corvana::testing::FileSystemName(std::filesystem::temp_directory_path());
    benchmark::RegisterBenchmark(label.c_str(), Outlook)
        ->Arg(1000)
        ->Arg(10000)
        ->Iterations(6)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace

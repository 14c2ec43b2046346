// Reading contact documents into records (the class factory's FromXmlFile and
// FromXmlStream) against libxml2 parsing the same bytes into its tree alone
// (xmlReadFile, xmlReadMemory). Two documents of raw contacts with every data
// kind set are generated: "small", 90 contacts (about 1 MB), and "large",
// 5,000 contacts (about 56 MB). Each is read from a file in the disk folder
// (CORVANA_BENCH_DIR, default "bench-work" in the build tree, on the build's
// disk), from a file on tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm) and
// from memory; the label names the file system.
//
// Time: every iteration reads with both contenders, the order swapped each
// iteration; ratio_min, ratio_median and pair_ratio_median are the records'
// time over libxml2's (testing/bench/alternating.h). Neither contender's time
// includes freeing what it read.
// Memory: over three further alternated rounds in which every allocation of
// the program is counted (operator new and libxml2's allocator, by usable
// block size), the peak of bytes allocated while reading, the result
// included, over the document's size: memory_ratio_min and
// memory_ratio_median for the records, anchor_memory_ratio_median for
// libxml2's tree.
// Caches: a first pair of reads is dropped, so the allocator is warm and, in
// the "warm" cases, the file is in the page cache. The allocator keeps what
// is freed (no trimming, no mapped blocks): glibc would otherwise hand a
// freed tree back to the kernel or not, depending on what lies above it, and
// a contender's time would swing with the page faults of its next read. What
// a read freed is merged before the next read starts (MergeFreedBlocks). The "cold" cases evict the
// file from the page cache before each read (it was synced when written; POSIX_FADV_DONTNEED), so
// every read comes from the disk.

#include "lib/bindings/Cirrobind.h"
#include "lib/bindings/records/tests/record_filler.h"
#include "platform/base/text.h"
#include "testing/bench/alternating.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <libxml/parser.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

constexpr int kMemoryRounds = 3;

// Bytes allocated through operator new and libxml2, now and at most since
// the last reset. Counting is off while a read is timed.
struct CAllocations
{
    bool bCounting = false;
    long long nNow = 0;
    long long nPeak = 0;

    void Add(void* p)
    {
        if (bCounting)
        {
            nNow += static_cast<long long>(malloc_usable_size(p));
            nPeak = std::max(nPeak, nNow);
        }
    }
    void Remove(void* p)
    {
        if (bCounting)
        {
            nNow -= static_cast<long long>(malloc_usable_size(p));
        }
    }
};

CAllocations g_allocations;

void* Allocate(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (p)
    {
        g_allocations.Add(p);
    }
    return p;
}

void Free(void* p)
{
    if (p)
    {
        g_allocations.Remove(p);
        std::free(p);
    }
}

void* Reallocate(void* p, std::size_t n)
{
    if (p)
    {
        g_allocations.Remove(p);
    }
    void* q = std::realloc(p, n);
    if (q)
    {
        g_allocations.Add(q);
    }
    else if (p)
    {
        g_allocations.Add(p);
    }
    return q;
}

char* Duplicate(const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(Allocate(n));
    if (p)
    {
        std::memcpy(p, s, n);
    }
    return p;
}

// libxml2 allocates through these from the first parse on.
[[maybe_unused]] const bool g_bCounting = xmlMemSetup(Free, Allocate, Reallocate, Duplicate) == 0;

[[maybe_unused]] const bool g_bKeepFreed =
    mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, INT_MAX) == 1;

enum EStorage
{
    Storage_Memory,
    Storage_Disk,
    Storage_Tmpfs
};

struct CSize
{
    const char* lpszName;
    int nContacts;
    int nRounds; // timed iterations
};

constexpr CSize kSizes[] = {{"small", 90, 101}, {"large", 5000, 15}};

struct CPlace
{
    const char* lpszName;
    EStorage eStorage;
    bool bCold;
};

constexpr CPlace kPlaces[] = {{"memory", Storage_Memory, false},
                              {"disk/warm", Storage_Disk, false},
                              {"disk/cold", Storage_Disk, true},
                              {"tmpfs/warm", Storage_Tmpfs, false}};

void WriteSynced(const stdfs::path& path, const std::string& bytes)
{
    stdfs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool bWritten = fd >= 0;
    for (std::size_t nDone = 0; bWritten && nDone < bytes.size();)
    {
        const ssize_t n = ::write(fd, bytes.data() + nDone, bytes.size() - nDone);
        bWritten = n > 0;
        nDone += bWritten ? static_cast<std::size_t>(n) : 0;
    }
    // Synced, so that its pages are clean and can be evicted.
    bWritten = bWritten && ::fsync(fd) == 0;
    if (fd >= 0)
    {
        ::close(fd);
    }
    if (!bWritten)
    {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Drops the file's pages from the page cache, so that the next read comes from the disk.
void Evict(const stdfs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// A generated document, in memory and as a file in each bench folder.
struct CDocument
{
    std::string xml;
    stdfs::path files[3]; // by EStorage; none for memory
    std::string labels[3];

    explicit CDocument(const CSize& size)
    {
        auto pList = ws::CRawContactsA::CreateInstance(u"RawContacts");
        for (int i = 0; i < size.nContacts; ++i)
        {
            auto pContact = ws::CPSRawContactA::CreateInstance(u"PSRawContact");
            Cirrobind::testing::FillEveryMember(*pContact, 2);
            pList->GetPSRawContact()->Add(pContact);
        }
        xml = Cirrobind::testing::Xml(*pList);
        labels[Storage_Memory] = "memory";
        const std::string name =
            "contacts-" + std::string(size.lpszName) + "-" + std::to_string(getpid()) + ".xml";
        const auto folders = corvana::testing::BenchFolders();
        for (std::size_t i = 0; i < folders.size(); ++i)
        {
            const EStorage eStorage = i == 0 ? Storage_Disk : Storage_Tmpfs; // as listed there
            files[eStorage] = folders[i].path / "cirrobind-contacts" / name;
            labels[eStorage] = folders[i].label;
            WriteSynced(files[eStorage], xml);
        }
    }
    ~CDocument()
    {
        for (const stdfs::path& path : files)
        {
            std::error_code ignored;
            if (!path.empty())
            {
                stdfs::remove(path, ignored);
            }
        }
    }
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;
};

const CDocument& Document(const CSize& size)
{
    static std::map<const CSize*, std::unique_ptr<CDocument>> documents;
    auto& pDocument = documents[&size];
    if (!pDocument)
    {
        pDocument = std::make_unique<CDocument>(size);
    }
    return *pDocument;
}

// glibc keeps small freed blocks in quick lists and merges them only at the
// next large request, so the reader that asks next would pay for merging what
// the last one freed. libxml2's xmlFreeDoc ends with such a request of its
// own; for the records this one does it, so that each contender's freeing is
// done before the clock starts again.
void MergeFreedBlocks()
{
    void* p = std::malloc(std::size_t{1} << 20);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

// The seconds a read takes; what it read is freed after the clock stops.
template <class Read>
double Timed(Read read)
{
    std::chrono::duration<double> elapsed{};
    {
        const auto start = std::chrono::steady_clock::now();
        auto result = read();
        elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(result);
    }
    MergeFreedBlocks();
    return elapsed.count();
}

// The peak of bytes allocated during a read, the result included.
template <class Read>
double PeakBytes(Read read)
{
    g_allocations.bCounting = true;
    const long long nBefore = g_allocations.nNow;
    g_allocations.nPeak = nBefore;
    {
        auto result = read();
        benchmark::DoNotOptimize(result);
    }
    g_allocations.bCounting = false;
    return static_cast<double>(g_allocations.nPeak - nBefore);
}

// libxml2's tree, freed with its owner.
std::shared_ptr<xmlDoc> Tree(xmlDocPtr pDoc)
{
    if (!pDoc)
    {
        throw std::runtime_error("libxml2 did not parse the document");
    }
    return std::shared_ptr<xmlDoc>(pDoc, xmlFreeDoc);
}

void BM_ReadContacts(benchmark::State& state, const CSize& size, const CPlace& place)
{
    const CDocument& document = Document(size);
    const stdfs::path& path = document.files[place.eStorage];
    if (place.eStorage != Storage_Memory && path.empty())
    {
        state.SkipWithError("no such folder on this machine");
        return;
    }
    state.SetLabel(document.labels[place.eStorage]);
    const std::u16string widePath = platform::base::Utf8ToUtf16(path.string());
    const LtXmlLib9::CBinaryData bytes(reinterpret_cast<const std::uint8_t*>(document.xml.data()),
                                       document.xml.size());
    const auto readRecords = [&]
    {
        return place.eStorage == Storage_Memory
                   ? Cirrobind::CClassFactory::FromXmlStream(bytes)
                   : Cirrobind::CClassFactory::FromXmlFile(widePath.c_str());
    };
    const auto parse = [&]
    {
        return Tree(place.eStorage == Storage_Memory
                        ? xmlReadMemory(document.xml.data(), static_cast<int>(document.xml.size()),
                                        nullptr, nullptr, XML_PARSE_NONET)
                        : xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    };
    const auto timed = [&](const auto& read)
    {
        return [&, read]
        {
            if (place.bCold)
            {
                Evict(path);
            }
            return Timed(read);
        };
    };
    const corvana::testing::TimedRun records = timed(readRecords);
    const corvana::testing::TimedRun libxml2 = timed(parse);
    records(); // dropped: warms the allocator and the page cache
    libxml2();
    corvana::testing::RunAgainstAnchor(state, records, libxml2);

    std::vector<double> recordPeaks, libxml2Peaks;
    for (int i = 0; i < kMemoryRounds; ++i)
    {
        if (i % 2 == 0)
        {
            recordPeaks.push_back(PeakBytes(readRecords));
            libxml2Peaks.push_back(PeakBytes(parse));
        }
        else
        {
            libxml2Peaks.push_back(PeakBytes(parse));
            recordPeaks.push_back(PeakBytes(readRecords));
        }
    }
    const double nDocument = static_cast<double>(document.xml.size());
    state.counters["document_mb"] = nDocument / 1e6;
    state.counters["memory_ratio_min"] =
        *std::min_element(recordPeaks.begin(), recordPeaks.end()) / nDocument;
    state.counters["memory_ratio_median"] = corvana::testing::Median(recordPeaks) / nDocument;
    state.counters["anchor_memory_ratio_median"] =
        corvana::testing::Median(libxml2Peaks) / nDocument;
}

void BM_WriteContacts(benchmark::State& state)
{
    const CSize& size = kSizes[1];
    const CDocument& document = Document(size);
    const LtXmlLib9::CBinaryData bytes(reinterpret_cast<const std::uint8_t*>(document.xml.data()),
                                       document.xml.size());
    auto pRecord = LtXmlLib9::dynamic_pointer_cast<LtXmlLib9::CXmlGeneratedClass>(
        Cirrobind::CClassFactory::FromXmlStream(bytes));
    for (auto _ : state)
    {
        auto text = pRecord->ToXmlStream();
        benchmark::DoNotOptimize(text.GetData());
    }
    state.counters["per_contact"] =
        benchmark::Counter(size.nContacts, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

[[maybe_unused]] const bool g_bRegistered = []
{
    for (const CSize& size : kSizes)
    {
        for (const CPlace& place : kPlaces)
        {
            benchmark::RegisterBenchmark(
                ("BM_ReadContacts/" + std::string(size.lpszName) + "/" + place.lpszName).c_str(),
                BM_ReadContacts, size, place)
                ->UseManualTime()
                ->Iterations(size.nRounds)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_WriteContacts/large", BM_WriteContacts)
        ->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace

// Every allocation of the program is counted, so that a reader's peak shows.
void* operator new(std::size_t n)
{
    if (void* p = Allocate(n))
    {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Free(p);
}

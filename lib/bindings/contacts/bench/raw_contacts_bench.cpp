// Reading a document of 5,000 raw contacts with every data kind set, against
// libxml2 parsing the same document into its tree alone (xmlReadMemory,
// xmlReadFile), from memory, from a file on a real disk and from a file on
// tmpfs. The disk folder is CORVANA_BENCH_DIR (default: a folder in the build
// tree, which lies on the build's disk); tmpfs is /dev/shm.
//
// Each round runs both contenders, the order alternating from round to
// round. Caches and the allocator are warm: a first round is run and dropped,
// and the files are in the page cache. A benchmark reports the records' time
// as a multiple of libxml2's, min over min and median over median of 15
// rounds, and, over three further rounds in which every allocation is
// counted, the peak of bytes allocated while reading (the records or
// libxml2's tree included) as a multiple of the document's size. Writing is
// timed alone.

#include "lib/bindings/Cirrobind.h"
#include "lib/bindings/records/tests/record_filler.h"
#include "platform/base/text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libxml/parser.h>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

constexpr int kContacts = 5000;
constexpr int kRounds = 15;      // timed, allocations not counted
constexpr int kMemoryRounds = 3; // allocations counted

// Bytes allocated through operator new and libxml2, now and at most since the last reset.
// Counting is off while a round is timed.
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
    long long StartPeak()
    {
        nPeak = nNow;
        return nNow;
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

struct CDocument
{
    std::string xml;
    std::vector<std::pair<const char*, stdfs::path>> files; // storage, path

    CDocument()
    {
        auto pList = ws::CRawContactsA::CreateInstance(u"RawContacts");
        for (int i = 0; i < kContacts; ++i)
        {
            auto pContact = ws::CPSRawContactA::CreateInstance(u"PSRawContact");
            Cirrobind::testing::FillEveryMember(*pContact, 2);
            pList->GetPSRawContact()->Add(pContact);
        }
        xml = Cirrobind::testing::Xml(*pList);
        const char* base = std::getenv("CORVANA_BENCH_DIR");
        const stdfs::path name = "cirrobind-contacts-" + std::to_string(getpid()) + ".xml";
        Write("disk", stdfs::absolute(base ? base : CORVANA_BENCH_DEFAULT_DIR) / name);
        if (stdfs::is_directory("/dev/shm"))
        {
            Write("tmpfs", stdfs::path("/dev/shm") / name);
        }
    }
    ~CDocument()
    {
        for (const auto& [storage, path] : files)
        {
            std::error_code ignored;
            stdfs::remove(path, ignored);
        }
    }
    void Write(const char* lpszStorage, const stdfs::path& path)
    {
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << xml;
        files.emplace_back(lpszStorage, path);
    }
    const stdfs::path* File(const char* lpszStorage) const
    {
        for (const auto& [storage, path] : files)
        {
            if (std::string(storage) == lpszStorage)
            {
                return &path;
            }
        }
        return nullptr;
    }
};

const CDocument& Document()
{
    static const CDocument document;
    return document;
}

struct CSample
{
    double seconds;
    double memory; // peak allocated bytes over the document's size
};

template <class F>
CSample Measure(F read)
{
    const long long nBefore = g_allocations.StartPeak();
    const auto start = std::chrono::steady_clock::now();
    auto result = read();
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result);
    const double memory = static_cast<double>(g_allocations.nPeak - nBefore) /
                          static_cast<double>(Document().xml.size());
    return {std::chrono::duration<double>(stop - start).count(), memory};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Min(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Runs the two contenders in alternating order and reports the ratios.
template <class Records, class Libxml2>
void Compare(benchmark::State& state, Records readRecords, Libxml2 parse)
{
    std::vector<double> recordTimes, parseTimes, recordMemory, parseMemory;
    const auto round = [&](int nRound, std::vector<double>& records, std::vector<double>& libxml2,
                           double CSample::*pField)
    {
        CSample a{}, b{};
        if (nRound % 2 == 0)
        {
            a = Measure(readRecords);
            b = Measure(parse);
        }
        else
        {
            b = Measure(parse);
            a = Measure(readRecords);
        }
        records.push_back(a.*pField);
        libxml2.push_back(b.*pField);
    };
    for (auto _ : state)
    {
        std::vector<double> dropped[2];
        round(0, dropped[0], dropped[1], &CSample::seconds); // warms caches and allocator
        for (int i = 0; i < kRounds; ++i)
        {
            round(i, recordTimes, parseTimes, &CSample::seconds);
        }
        g_allocations.bCounting = true;
        for (int i = 0; i < kMemoryRounds; ++i)
        {
            round(i, recordMemory, parseMemory, &CSample::memory);
        }
        g_allocations.bCounting = false;
        state.SetIterationTime(Median(recordTimes));
    }
    state.counters["time_ratio_min"] = Min(recordTimes) / Min(parseTimes);
    state.counters["time_ratio_median"] = Median(recordTimes) / Median(parseTimes);
    state.counters["records_ms_min"] = Min(recordTimes) * 1000;
    state.counters["libxml2_ms_min"] = Min(parseTimes) * 1000;
    state.counters["records_memory_min"] = Min(recordMemory);
    state.counters["records_memory_median"] = Median(recordMemory);
    state.counters["libxml2_memory_median"] = Median(parseMemory);
    state.counters["document_mb"] = static_cast<double>(Document().xml.size()) / 1e6;
}

// The records keep their result; libxml2's tree is freed once it is measured.
std::shared_ptr<xmlDoc> Tree(xmlDocPtr pDoc)
{
    return std::shared_ptr<xmlDoc>(pDoc, xmlFreeDoc);
}

void BM_ReadFromMemory(benchmark::State& state)
{
    const std::string& xml = Document().xml;
    const LtXmlLib9::CBinaryData bytes(reinterpret_cast<const std::uint8_t*>(xml.data()),
                                       xml.size());
    Compare(
        state, [&] { return Cirrobind::CClassFactory::FromXmlStream(bytes); },
        [&]
        {
            return Tree(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                      XML_PARSE_NONET));
        });
}

void ReadFromFile(benchmark::State& state, const char* lpszStorage)
{
    const stdfs::path* pPath = Document().File(lpszStorage);
    if (!pPath)
    {
        state.SkipWithError("no such storage on this machine");
        return;
    }
    const std::u16string wide = platform::base::Utf8ToUtf16(pPath->string());
    Compare(
        state, [&] { return Cirrobind::CClassFactory::FromXmlFile(wide.c_str()); },
        [&] { return Tree(xmlReadFile(pPath->c_str(), nullptr, XML_PARSE_NONET)); });
}

void BM_ReadFromDiskFile(benchmark::State& state)
{
    ReadFromFile(state, "disk");
}

void BM_ReadFromTmpfsFile(benchmark::State& state)
{
    ReadFromFile(state, "tmpfs");
}

void BM_WriteContacts(benchmark::State& state)
{
    const LtXmlLib9::CBinaryData bytes(reinterpret_cast<const std::uint8_t*>(Document().xml.data()),
                                       Document().xml.size());
    auto pRecord = LtXmlLib9::dynamic_pointer_cast<LtXmlLib9::CXmlGeneratedClass>(
        Cirrobind::CClassFactory::FromXmlStream(bytes));
    for (auto _ : state)
    {
        auto text = pRecord->ToXmlStream();
        benchmark::DoNotOptimize(text.GetData());
    }
    state.counters["per_contact"] = benchmark::Counter(
        kContacts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReadFromMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFromDiskFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFromTmpfsFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteContacts)->Unit(benchmark::kMillisecond);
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

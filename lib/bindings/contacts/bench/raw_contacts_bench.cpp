// Reading and writing a document of 5,000 raw contacts with every data kind
// set, against parsing the same document with libxml2 alone. Each run
// reports the time per contact.

#include "lib/bindings/Cirrobind.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <string>

namespace
{
constexpr int kContacts = 5000;

const std::string& Document()
{
    static const std::string xml = []
    {
        auto pList = ws::CRawContactsA::CreateInstance(u"RawContacts");
        for (int i = 0; i < kContacts; ++i)
        {
            auto pContact = ws::CPSRawContactA::CreateInstance(u"PSRawContact");
            Cirrobind::testing::FillEveryMember(*pContact, 2);
            pList->GetPSRawContact()->Add(pContact);
        }
        return Cirrobind::testing::Xml(*pList);
    }();
    return xml;
}

void PerContact(benchmark::State& state)
{
    state.counters["per_contact"] = benchmark::Counter(
        kContacts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(Document().size());
}

void BM_ReadContacts(benchmark::State& state)
{
    const LtXmlLib9::CBinaryData bytes(reinterpret_cast<const std::uint8_t*>(Document().data()),
                                       Document().size());
    for (auto _ : state)
    {
        auto pList = Cirrobind::CClassFactory::FromXmlStream(bytes);
        benchmark::DoNotOptimize(pList.get());
    }
    PerContact(state);
}

void BM_WriteContacts(benchmark::State& state)
{
    const LtXmlLib9::CBinaryData bytes(reinterpret_cast<const std::uint8_t*>(Document().data()),
                                       Document().size());
    auto pRecord = LtXmlLib9::dynamic_pointer_cast<LtXmlLib9::CXmlGeneratedClass>(
        Cirrobind::CClassFactory::FromXmlStream(bytes));
    for (auto _ : state)
    {
        auto text = pRecord->ToXmlStream();
        benchmark::DoNotOptimize(text.GetData());
    }
    PerContact(state);
}

void BM_ParseWithLibxml2Only(benchmark::State& state)
{
    const std::string& xml = Document();
    for (auto _ : state)
    {
        xmlDocPtr pDoc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                       XML_PARSE_NONET);
        benchmark::DoNotOptimize(pDoc);
        xmlFreeDoc(pDoc);
    }
    PerContact(state);
}

BENCHMARK(BM_ReadContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWithLibxml2Only)->Unit(benchmark::kMillisecond);
} // namespace

// Reading the update matrix and answering upgrade queries: a scrambled
// matrix file of N phone models (three configurations each) read whole
// into the engine's model, then 10,000 queries by platform version; the
// anchor parses the same plain text with libxml2, keys every
// configuration's version in a hash table and looks the same 10,000
// versions up. Run for 1,000 and 5,000 models on the real disk and on
// tmpfs; figures: min and median times and their ratios to the anchor's,
// and the engine's read and queries apart.
// The read should grow linearly with the models and the queries not at all.

#include "testing/bench/alternating.h"
#include "update/engine/FWLMatrixHandler.h"
#include "update/engine/tests/engine_fixture.h"

#include <chrono>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <random>
#include <unordered_map>

namespace
{
using namespace firmlift_test;
using Clock = std::chrono::steady_clock;
constexpr int kQueries = 10000;

std::string Version(int model, int config)
{
    return "plat." + std::to_string(model / 100 + 1) + "." + std::to_string(model % 100) + "." +
           std::to_string(config);
}

std::vector<MatrixModel> Models(int count)
{
    std::vector<MatrixModel> models;
    for (int i = 0; i < count; ++i)
    {
        MatrixModel m;
        m.name = "VX-" + std::to_string(1000 + i);
        m.displayName = "Corvana VX " + std::to_string(1000 + i);
        m.configs = {{1, Version(i, 5)}, {2, Version(i, 7)}, {3, Version(i, 9)}};
        m.latest = 3;
        m.from = 2;
        m.url = "http://updates.example/" + m.name + ".zip";
        m.md5 = "0123456789abcdef0123456789abcdef";
        models.push_back(std::move(m));
    }
    return models;
}

void CollectVersions(xmlNode* node, std::unordered_map<std::string, xmlNode*>& index)
{
    for (; node; node = node->next)
    {
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "stringValue") == 0)
        {
            if (xmlChar* value = xmlGetProp(node, BAD_CAST "vorlis"))
            {
                index.emplace(reinterpret_cast<const char*>(value), node);
                xmlFree(value);
            }
        }
        CollectVersions(node->children, index);
    }
}

void BM_MatrixReadAndQueries(benchmark::State& state, corvana::testing::BenchFolder folder)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path data = folder.path / ("firmlift-matrix-" + std::to_string(count));
    std::filesystem::remove_all(data);
    const std::string xml = MatrixXml("Acme Mobile", "311480", Models(count), "ACME");
    StoreMatrixFile(data, "acme.xml", xml);
    std::mt19937 random(7);
    std::vector<std::string> platforms;
    for (int i = 0; i < kQueries; ++i)
    {
        platforms.push_back(Version(static_cast<int>(random() % count), 7) + ".X100");
    }
    int found = 0;
    std::vector<double> reads;
    std::vector<double> queries;
    auto subject = [&]
    {
        const auto started = Clock::now();
        Firmlift::CFWLMatrixHandler matrix;
        matrix.SetFolder(data);
        if (matrix.LoadMatrixFiles() != 0)
        {
            state.SkipWithError("the matrix file was not read");
        }
        const auto read = Clock::now();
        reads.push_back(std::chrono::duration<double>(read - started).count());
        for (const std::string& platform : platforms)
        {
            Firmlift::UpgradeDeviceInfo device;
            device.SetVorlisVersion(platform);
            Firmlift::UpgradeInfo out;
            found += matrix.FindUpgrade(out, &device, true) == 15;
        }
        queries.push_back(std::chrono::duration<double>(Clock::now() - read).count());
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    auto anchor = [&]
    {
        const auto started = Clock::now();
        const std::string text =
            Firmlift::CFWLMatrixHandler::ReadMatrixFile(data / "Firmwares" / "acme.xml.wpx");
        xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "matrix.xml",
                                    nullptr, XML_PARSE_NONET);
        std::unordered_map<std::string, xmlNode*> index;
        CollectVersions(xmlDocGetRootElement(doc), index);
        int hits = 0;
        for (const std::string& platform : platforms)
        {
            hits += index.count(platform.substr(0, platform.rfind('.'))) != 0;
        }
        benchmark::DoNotOptimize(hits);
        xmlFreeDoc(doc);
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    corvana::testing::RunAgainstAnchor(state, subject, anchor);
    // The read and the queries apart, to see which grows with the models.
    state.counters["read_min_ms"] = *std::min_element(reads.begin(), reads.end()) * 1e3;
    state.counters["queries_min_ms"] = *std::min_element(queries.begin(), queries.end()) * 1e3;
    state.counters["queries_answered"] = found / std::max<double>(1, state.iterations());
    std::filesystem::remove_all(data);
}

const bool g_registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("MatrixReadAnd10000Queries/" + folder.label).c_str(),
                                     BM_MatrixReadAndQueries, folder)
            ->Arg(1000)
            ->Arg(5000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(8);
    }
    return true;
}();
} // namespace

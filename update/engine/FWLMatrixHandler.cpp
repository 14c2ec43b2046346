/*
 * Reads the scrambled matrix files into a tree of carriers, their phone entries and the upgrade
 * paths of each, then finds the upgrade for a connected device. LoadMatrixFiles sends each file
 * through ReadMatrixFile and ParseText, whose SAX callbacks build the tree, and takes a failed
 * file's changes back. FindUpgrade matches the device's version against an index of raw pointers
 * into that tree, so the index is dropped whenever the tree changes. Loading keeps the carriers
 * already held, and a model repeated under one carrier fails its file, so a reload needs Clear
 * first.
 */
#include "update/engine/FWLMatrixHandler.h"

#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "update/engine/FWLQNLHandler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <set>
#include <system_error>

namespace Firmlift
{
namespace
{
std::string Lower(const std::string& text)
{
    return platform::base::ToLowerAscii(text);
}

bool IsTrue(const std::string& value)
{
    // Case does not matter. Callers pass an empty text for a missing attribute, which therefore
    // counts as false.
    const std::string lower = Lower(value);
    return lower == "true" || lower == "yes";
}

int Number(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// A size in MB: a fraction counts as one more.
int RoundedUpSize(const std::string& text)
{
    const int whole = Number(text);
    // The dot alone decides, not the digits after it: "12.5" gives 13, and so does "12.0".
    return text.find('.') != std::string::npos ? whole + 1 : whole;
}

bool IsWordCharacter(char c)
{
    // The cast matters because isalnum is undefined for negative values, which a plain char above
    // 127 may have.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Where a whole part may begin or end in a text.
bool IsBoundary(const std::string& text, std::size_t at)
{
    // The two end tests come first so that neither text[at - 1] nor text[at] is read out of range.
    // In "ab-12" the boundaries are 0, 2, 3 and 5.
    return at == 0 || at == text.size() || !IsWordCharacter(text[at - 1]) ||
           !IsWordCharacter(text[at]);
}
} // namespace

// The state of one file's parse, handed to the callbacks as their user data. The carrier, entry
// and recipe pointers own nothing: they point at objects held by unique_ptr in the handler's tree,
// so growth of a map or vector does not move them.
struct CFWLMatrixHandler::Parse
{
    CFWLMatrixHandler* self = nullptr;
    xmlParserCtxtPtr context = nullptr;
    CarrierInfo* currentCarrier = nullptr;
    SUInfo* currentEntry = nullptr;
    UpgradePath* currentRecipe = nullptr;
    // Holds the text of the element that ended last. After a failure ParseText reuses it for the
    // "(line,column)" position.
    std::string lastText;
    std::string carrierKey;
    // One text for each open element, so that a child's characters do not mix with its parent's.
    std::vector<std::string> textStack;
    bool inRecipe = false;
    bool failed = false;
    std::string contentError;

    void Fail(const std::string& error = {})
    {
        // Only the first failure counts. The flag also makes the callbacks return early if the
        // parser still calls them while it stops.
        if (!failed)
        {
            contentError += error;
            failed = true;
            xmlStopParser(context);
        }
    }
};

namespace
{
using Parse = CFWLMatrixHandler::Parse;

std::optional<std::string> Value(int count, const xmlChar** attributes, const char* name)
{
    for (int i = 0; i < count; ++i)
    {
        // libxml2 passes five pointers for each attribute: local name, prefix, namespace, start of
        // value and end of value. The value has no terminating zero, hence the copy by range.
        // Attributes with a namespace are passed over.
        const xmlChar** a = attributes + 5 * i;
        if (a[2] == nullptr && xmlStrEqual(a[0], reinterpret_cast<const xmlChar*>(name)))
        {
            return std::string(reinterpret_cast<const char*>(a[3]),
                               reinterpret_cast<const char*>(a[4]));
        }
    }
    return std::nullopt;
}

void OnStart(void* data, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
             const xmlChar**, int count, int, const xmlChar** attributes)
{
    auto& p = *static_cast<Parse*>(data);
    if (p.failed)
    {
        return;
    }
    // Pushed for elements of unknown name too, since OnEnd pops one text for each end tag.
    p.textStack.emplace_back();
    const std::string name = reinterpret_cast<const char*>(localName);
    auto value = [&](const char* attribute) { return Value(count, attributes, attribute); };
    if (name == "carrier")
    {
        // The carrier is looked up only at its end tag, when its text is known. Until then no
        // carrier is current, so a phoneModel nested inside the carrier element fails the file.
        p.currentCarrier = nullptr;
        p.carrierKey = value("internalName").value_or("");
    }
    else if (name == "phoneModel")
    {
        const auto model = value("name");
        const auto technology = value("technology");
        if (!model || !technology || !p.currentCarrier)
        {
            p.Fail();
            return;
        }
        auto& entries = p.currentCarrier->entries;
        // Entries from files loaded earlier count as well, because files that name the same
        // carrier share one CarrierInfo.
        if (entries.count(*model))
        {
            p.Fail("There're repeated SU in the matrix file");
            return;
        }
        auto entry = std::make_unique<CFWLMatrixHandler::SUInfo>();
        entry->modelName = *model;
        entry->technology = *technology;
        entry->xkVersion = value("XKVersion").value_or("00.00.00");
        entry->minorUpdate = IsTrue(value("minorupdate").value_or(""));
        entry->displayName = value("displayName").value_or("");
        entry->carrierName = p.currentCarrier->displayName;
        entry->carrierKey = p.currentCarrier->key;
        // A copy taken now: a carrierCode element that follows this phoneModel in the file does
        // not reach the entry.
        entry->carrierCode = p.currentCarrier->carrierCode;
        p.currentEntry = entry.get();
        entries.emplace(*model, std::move(entry));
        // The entry is already in the map at this point; the caller removes it after the failed
        // parse through DiscardNewEntries.
        if (p.currentEntry->displayName.empty())
        {
            p.Fail("The \"displayName\" attribute is required but not specified. ");
        }
    }
    else if (name == "phoneIDString")
    {
        const auto latest = value("latest_version");
        if (!latest)
        {
            p.Fail();
            return;
        }
        // The attribute is demanded even without a current entry, but its value is then ignored.
        if (p.currentEntry)
        {
            p.currentEntry->latestConfig = Number(*latest);
        }
    }
    else if (name == "stringValue")
    {
        const auto config = value("config");
        const auto vorlis = value("vorlis");
        if (!config || !vorlis)
        {
            p.Fail();
            return;
        }
        if (p.currentEntry)
        {
            // A config number given twice for one phone keeps the later value.
            p.currentEntry->stringValues[Number(*config)] =
                CFWLMatrixHandler::StringValue{*vorlis, Number(*config)};
        }
    }
    else if (name == "UpgradeRecipe")
    {
        p.inRecipe = true;
    }
    else if (name == "recipe" && p.inRecipe)
    {
        auto path = std::make_unique<CFWLMatrixHandler::UpgradePath>();
        path->isDefault = IsTrue(value("default").value_or(""));
        path->isMinor = IsTrue(value("minor").value_or(""));
        path->minorFileSize = RoundedUpSize(value("minorfilesize").value_or(""));
        p.currentRecipe = path.get();
        if (p.currentEntry)
        {
            p.currentEntry->upgradePaths.push_back(std::move(path));
        }
        else
        {
            // A path of no entry: it belongs nowhere and is not kept.
            p.currentRecipe = nullptr;
        }
    }
    else if (name == "Step")
    {
        const auto sequence = value("sequence");
        if (!sequence)
        {
            p.Fail();
            return;
        }
        SUMultiFFStep step;
        step.sequence = *sequence;
        step.kind = CFWLMatrixHandler::ClassifyStepSequence(*sequence);
        // A sequence that is neither a package nor a device size fails the whole file, not just
        // this step.
        if (step.kind == 3)
        {
            p.currentRecipe = nullptr;
            p.Fail();
            return;
        }
        step.fileURL = value("fileURL").value_or("");
        step.intermediateTargetVersion = value("intermediateTargetversion").value_or("");
        step.releaseNotesURL = value("releaseNotesURL").value_or("");
        step.md5 = value("md5").value_or("");
        if (!p.inRecipe)
        {
            p.Fail();
            return;
        }
        // A step inside UpgradeRecipe but outside a kept recipe is dropped without failing the
        // file.
        if (p.currentRecipe)
        {
            p.currentRecipe->steps.push_back(step);
        }
    }
}

void OnEnd(void* data, const xmlChar* localName, const xmlChar*, const xmlChar*)
{
    auto& p = *static_cast<Parse*>(data);
    if (p.failed)
    {
        return;
    }
    // The finished text moves to lastText before the name is examined, since the branches below
    // read it from there.
    if (!p.textStack.empty())
    {
        p.lastText = std::move(p.textStack.back());
        p.textStack.pop_back();
    }
    const std::string name = reinterpret_cast<const char*>(localName);
    // Carriers() gives a read-only view, while the callbacks have to add carriers to the handler's
    // own map.
    auto& carriers =
        const_cast<std::map<std::string, std::unique_ptr<CFWLMatrixHandler::CarrierInfo>>&>(
            p.self->Carriers());
    if (name == "carrier")
    {
        if (p.lastText.empty())
        {
            p.Fail();
            return;
        }
        // Without an internalName attribute the displayed name serves as the key.
        if (p.carrierKey.empty())
        {
            p.carrierKey = p.lastText;
        }
        auto found = carriers.find(p.carrierKey);
        // A known key continues the existing carrier, which keeps its first display name; this is
        // how several files add phones to one carrier.
        if (found == carriers.end())
        {
            auto carrier = std::make_unique<CFWLMatrixHandler::CarrierInfo>();
            carrier->displayName = p.lastText;
            carrier->key = p.carrierKey;
            found = carriers.emplace(p.carrierKey, std::move(carrier)).first;
        }
        p.currentCarrier = found->second.get();
    }
    else if (name == "carrierCode" || name == "version" || name == "lastUpdated")
    {
        // These overwrite the fields of a carrier that may come from an earlier file, which is why
        // LoadMatrixFiles saves them before each parse.
        if (p.currentCarrier)
        {
            (name == "carrierCode" ? p.currentCarrier->carrierCode
             : name == "version"   ? p.currentCarrier->version
                                   : p.currentCarrier->lastUpdated) = p.lastText;
        }
    }
    else if (name == "phoneModels")
    {
        // The current entry outlasts its own phoneModel end tag and changes only at the next
        // phoneModel or here, so elements in between still apply to it.
        p.currentEntry = nullptr;
    }
    else if (name == "config" && p.inRecipe)
    {
        if (p.currentRecipe)
        {
            p.currentRecipe->configs.push_back(Number(p.lastText));
        }
    }
    else if (name == "recipe" && p.inRecipe)
    {
        p.currentRecipe = nullptr;
    }
    else if (name == "UpgradeRecipe")
    {
        p.inRecipe = false;
    }
    if (p.currentEntry)
    {
        if (name == "imageName")
        {
            p.currentEntry->imageName = p.lastText;
        }
        else if (name == "imageURL")
        {
            p.currentEntry->imageURL = p.lastText;
        }
    }
}

void OnCharacters(void* data, const xmlChar* text, int length)
{
    auto& p = *static_cast<Parse*>(data);
    if (!p.failed && !p.textStack.empty())
    {
        // The parser may deliver one element's text in several pieces, so each is appended.
        p.textStack.back().append(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(length));
    }
}

// Messages are swallowed here; ParseText reads the position of the error from the context instead.
void OnError(void*, const char*, ...) {}
} // namespace

CFWLMatrixHandler::CFWLMatrixHandler() = default;

CFWLMatrixHandler::~CFWLMatrixHandler()
{
    Clear();
}

void CFWLMatrixHandler::SetFolder(const std::filesystem::path& dataFolder)
{
    m_dataFolder = dataFolder;
}

void CFWLMatrixHandler::Clear()
{
    // The index goes first because it points into the carriers' entries.
    m_index.clear();
    m_indexBuilt = false;
    m_carriers.clear();
}

int CFWLMatrixHandler::ClassifyStepSequence(const std::string& sequence)
{
    // Answers 1 for a package, 2 for a device size and 3 for neither. A name must stand before
    // ".zip": "pkg.zip" gives 1 and ".zip" gives 3. The package test comes first, so
    // "devicesize.zip" is a package.
    const std::string lower = Lower(sequence);
    const std::size_t zip = lower.find(".zip");
    if (zip != std::string::npos && zip > 0)
    {
        return 1;
    }
    return lower.find("devicesize") != std::string::npos ? 2 : 3;
}

std::string CFWLMatrixHandler::ReadMatrixFile(const std::filesystem::path& path)
{
    // An unreadable file yields the empty text, which ParseText refuses, so it is reported like
    // any other failed file.
    const auto payload =
        ScrambledXmlFile::Read(path, ScrambledXmlFile::enumScrambledCheck_MarkerAndPayload);
    if (!payload)
    {
        return {};
    }
    std::string text(payload->begin(), payload->end());
    // The text ends at its first zero byte.
    return text.substr(0, text.find('\0'));
}

bool CFWLMatrixHandler::ParseText(const std::string& text, Parse& parse)
{
    if (text.empty())
    {
        return false;
    }
    xmlSAXHandler handler{};
    // Without this mark libxml2 would not call the namespace-aware element callbacks set below.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &OnStart;
    handler.endElementNs = &OnEnd;
    handler.characters = &OnCharacters;
    handler.error = &OnError;
    handler.warning = &OnError;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &parse, nullptr, 0, nullptr);
    if (!context)
    {
        return false;
    }
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Set before the first chunk is parsed, because Fail stops the parser through it. The context
    // was created without data for the same reason.
    parse.context = context;
    // The whole text goes in as one chunk, and the final 1 marks the end of the document, so an
    // element left open is reported.
    const int result = xmlParseChunk(context, text.data(), static_cast<int>(text.size()), 1);
    const bool ok = result == 0 && context->wellFormed && !parse.failed;
    if (!ok)
    {
        // The error belongs to the context, so its position is formatted before the context is
        // freed.
        const xmlError* error = xmlCtxtGetLastError(context);
        m_errorText += parse.contentError;
        parse.contentError.clear();
        if (error)
        {
            parse.lastText = platform::base::Format("(%d,%d)", error->line, error->int2);
        }
        else
        {
            // A content failure may leave no libxml2 error; the parser's current position then
            // serves.
            parse.lastText = platform::base::Format("(%d,%d)", xmlSAX2GetLineNumber(context),
                                                    xmlSAX2GetColumnNumber(context));
        }
    }
    xmlFreeParserCtxt(context);
    return ok;
}

void CFWLMatrixHandler::AcceptNewEntries()
{
    // Once their mark is cleared, these entries survive the rollback of a later file that fails.
    for (auto& [key, carrier] : m_carriers)
    {
        for (auto& [name, entry] : carrier->entries)
        {
            entry->isNew = false;
        }
    }
}

void CFWLMatrixHandler::DiscardNewEntries()
{
    for (auto carrier = m_carriers.begin(); carrier != m_carriers.end();)
    {
        auto& entries = carrier->second->entries;
        for (auto entry = entries.begin(); entry != entries.end();)
        {
            // Erasing invalidates the iterator, so the loop continues from the one erase returns.
            entry = entry->second->isNew ? entries.erase(entry) : std::next(entry);
        }
        // The test looks only at whether entries remain, so a carrier without phones goes too,
        // whichever file named it.
        carrier = entries.empty() ? m_carriers.erase(carrier) : std::next(carrier);
    }
}

int CFWLMatrixHandler::LoadMatrixFiles()
{
    // Parsing and rollback change the entries, so the index is rebuilt at the next FindUpgrade.
    m_index.clear();
    m_indexBuilt = false;
    m_errorText.clear();
    int result = -1;
    bool anyFile = false;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // With the error code overload a missing folder gives an empty range instead of an exception,
    // and the result stays -1.
    for (const auto& entry : std::filesystem::directory_iterator(m_dataFolder / "Firmwares", error))
    {
        const std::filesystem::path& path = entry.path();
        if (entry.is_regular_file(error) &&
            platform::base::EqualsAsciiNoCase(path.extension().string(), ".wpx"))
        {
            files.push_back(path);
        }
    }
    // The order of a directory listing is unspecified. Sorting fixes which file supplies a shared
    // carrier's fields last and which of two files fails over a repeated model.
    std::sort(files.begin(), files.end());
    for (const auto& path : files)
    {
        anyFile = true;
        // The fields of the carriers that exist, to give back if the file fails.
        std::map<std::string, CarrierInfo> before;
        for (const auto& [key, carrier] : m_carriers)
        {
            // Only the three fields that OnEnd overwrites are saved; the entries are owned by
            // unique_ptr and cannot be copied.
            CarrierInfo copy;
            copy.carrierCode = carrier->carrierCode;
            copy.version = carrier->version;
            copy.lastUpdated = carrier->lastUpdated;
            before.emplace(key, std::move(copy));
        }
        Parse parse;
        parse.self = this;
        const std::string name = path.filename().string();
        if (ParseText(ReadMatrixFile(path), parse))
        {
            // One good file is enough for success; failures of other files show only in the error
            // text.
            result = 0;
            AcceptNewEntries();
            continue;
        }
        m_errorText += "Failed to parse file:" + name +
                       (parse.lastText.rfind("(", 0) == 0 ? parse.lastText : "(0,0)") + ";";
        DiscardNewEntries();
        // Runs after the discard, so a carrier that the failed file introduced is already gone and
        // needs no old values.
        for (auto& [key, carrier] : m_carriers)
        {
            const auto old = before.find(key);
            if (old != before.end())
            {
                carrier->carrierCode = old->second.carrierCode;
                carrier->version = old->second.version;
                carrier->lastUpdated = old->second.lastUpdated;
            }
        }
    }
    if (!anyFile)
    {
        m_errorText = "No matrix file is found.;";
    }
    return result;
}

void CFWLMatrixHandler::BuildIndex()
{
    m_index.clear();
    for (auto& [key, carrier] : m_carriers)
    {
        for (auto& [name, entry] : carrier->entries)
        {
            for (const auto& [config, value] : entry->stringValues)
            {
                // FindUpgrade looks up only non-empty runs, so an empty value could never match.
                // Keys are in lower case because the device's version is lowered as well.
                if (!value.value.empty())
                {
                    m_index.emplace(Lower(value.value), std::make_pair(entry.get(), config));
                }
            }
        }
    }
    m_indexBuilt = true;
}

int CFWLMatrixHandler::GetPathDeviceSize(const UpgradePath& path)
{
    int size = 0;
    for (const SUMultiFFStep& step : path.steps)
    {
        if (step.kind != 2)
        {
            continue;
        }
        // Strips the letters of the word from the front and the unit from the end:
        // "DeviceSize700.5MB" becomes "700.5", which counts as 701. With several such steps the
        // last one decides; without one the size is 0.
        std::string text = Lower(step.sequence);
        const std::size_t first = text.find_first_not_of("devicsz");
        text = first == std::string::npos ? std::string() : text.substr(first);
        const std::size_t last = text.find_last_not_of("mb");
        text = last == std::string::npos ? std::string() : text.substr(0, last + 1);
        size = std::max(0, RoundedUpSize(text));
    }
    return size;
}

bool CFWLMatrixHandler::FindUpgradePath(SUInfo& entry, bool minor, UpgradeInfo& out)
{
    // The first path in file order wins that lists the current config and has the wanted minor
    // flag. The isDefault flag plays no part here.
    for (auto& path : entry.upgradePaths)
    {
        path->deviceSize = GetPathDeviceSize(*path);
        if (std::find(path->configs.begin(), path->configs.end(), entry.currentConfig) !=
                path->configs.end() &&
            path->isMinor == minor)
        {
            // The sizes pass through the entry, from which FillUpgradeInfo copies them once the
            // steps have been checked.
            entry.minorFileSize = path->minorFileSize;
            entry.deviceSize = path->deviceSize;
            out.steps = path->steps;
            return true;
        }
    }
    return false;
}

int CFWLMatrixHandler::FillUpgradeInfo(UpgradeInfo& out, SUInfo& entry, bool minor)
{
    // The descriptive fields are filled as far as the checks get, so a caller also has them with
    // most results other than 15, the one that means a usable upgrade. The package lists are
    // appended to, so the caller should pass a fresh UpgradeInfo: leftover packages would end in
    // result 26.
    out.carrierName = entry.carrierName;
    out.carrierKey = entry.carrierKey;
    if (!m_carriers.count(entry.carrierKey))
    {
        return 28;
    }
    out.carrierCode = entry.carrierCode;
    out.displayName = entry.displayName;
    out.modelName = entry.modelName;
    out.technology = entry.technology;
    out.xkVersion = entry.xkVersion;
    out.imageName = entry.imageName;
    out.imageURL = entry.imageURL;
    out.currentConfigText = std::to_string(entry.currentConfig);
    out.latestConfigText = std::to_string(entry.latestConfig);
    if (entry.currentConfig == entry.latestConfig)
    {
        out.updateNeeded = false;
        return 19;
    }
    // The latest config number must have a version text, since that becomes the target version.
    const auto latest = entry.stringValues.find(entry.latestConfig);
    if (latest == entry.stringValues.end() || latest->second.value.empty())
    {
        return 20;
    }
    out.targetVersion = latest->second.value;
    if (!FindUpgradePath(entry, minor, out))
    {
        return 21;
    }
    if (out.steps.empty())
    {
        return 22;
    }
    for (const SUMultiFFStep& step : out.steps)
    {
        // Device size steps carry no package; FindUpgradePath has already read their size.
        if (step.kind != 1)
        {
            continue;
        }
        if (step.sequence.empty())
        {
            return 23;
        }
        if (step.fileURL.empty())
        {
            return 24;
        }
        if (step.intermediateTargetVersion.empty())
        {
            return 25;
        }
        // The package is kept under this name in the package folder: a name
        // with a folder part, "..", a drive or a root would reach beyond it.
        if (!CFWLQNLHandler::IsPlainFileName(step.sequence))
        {
            return 29;
        }
        // The three lists grow together, so one index names the same package in each. The digest
        // may be empty, as nothing above demands it.
        out.packageFiles.push_back(step.sequence);
        out.packageURLs.push_back(step.fileURL);
        out.packageDigests.push_back(step.md5);
        out.intermediateTargetVersion = step.intermediateTargetVersion;
        out.releaseNotesURL = step.releaseNotesURL;
    }
    // Exactly one package is accepted: a path with two zip steps, or with device size steps alone,
    // ends here.
    if (out.packageFiles.size() != 1 || out.packageURLs.size() != 1)
    {
        return 26;
    }
    out.minorUpdate = entry.minorUpdate;
    out.minorFileSize = entry.minorFileSize;
    out.deviceSize = entry.deviceSize;
    return 15;
}

int CFWLMatrixHandler::FindUpgrade(UpgradeInfo& out, const UpgradeDeviceInfo* device, bool minor)
{
    if (!device)
    {
        return 28;
    }
    // Built at the first search after a load or Clear, then reused.
    if (!m_indexBuilt)
    {
        BuildIndex();
    }
    const std::string version = Lower(device->GetVorlisVersion());
    // Every run of whole parts of the platform version, once each.
    std::vector<std::size_t> edges;
    for (std::size_t at = 0; at <= version.size(); ++at)
    {
        if (IsBoundary(version, at))
        {
            edges.push_back(at);
        }
    }
    std::set<std::string> runs;
    // For "ab-12" the runs are "ab", "ab-", "ab-12", "-", "-12" and "12", so an index value "b-1"
    // does not match. An empty version has a single edge, hence no run, and ends in 17.
    for (std::size_t i = 0; i < edges.size(); ++i)
    {
        for (std::size_t j = i + 1; j < edges.size(); ++j)
        {
            runs.insert(version.substr(edges[i], edges[j] - edges[i]));
        }
    }
    std::size_t matches = 0;
    SUInfo* matched = nullptr;
    int config = 0;
    for (const std::string& run : runs)
    {
        const auto [first, last] = m_index.equal_range(run);
        for (auto it = first; it != last; ++it)
        {
            // Matches are counted over all entries and configs, and a longer match is not
            // preferred: with both "ab" and "ab-12" in the index, the device above gives two and
            // the result 18.
            ++matches;
            matched = it->second.first;
            config = it->second.second;
        }
    }
    if (matches == 0)
    {
        return 17;
    }
    if (matches > 1)
    {
        return 18;
    }
    // Stored before the call because FillUpgradeInfo and FindUpgradePath read the device's config
    // from the entry. It stays there until the next search that matches this entry.
    matched->currentConfig = config;
    return FillUpgradeInfo(out, *matched, minor);
}
} // namespace Firmlift

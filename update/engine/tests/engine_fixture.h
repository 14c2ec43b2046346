#pragma once

// What the engine's tests share: a root and a program folder of their own
// with the engine's "FWLConfig.ini", and real-shaped matrix files.

#include "lib/helperbase/ScrambledXmlFile.h"
#include "testing/scoped_root.h"
#include "update/engine/EngineSettings.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace firmlift_test
{
inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fields of a server log line.
inline std::vector<std::string> LogFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(", ", at)) != std::string::npos; at = comma + 2)
    {
        fields.push_back(line.substr(at, comma - at));
    }
    fields.push_back(line.substr(at));
    return fields;
}

// "FWLConfig.ini" beside the engine with the given [Settings] keys.
inline void WriteEngineSettings(const std::map<std::string, std::string>& settings)
{
    std::string text = "[Settings]\r\n";
    for (const auto& [key, value] : settings)
    {
        text += key + "=" + value + "\r\n";
    }
    WriteText(Firmlift::GetFWLConfigPath(), text);
}

// One phone model of a matrix file: its configurations (number -> platform
// version), the latest one, and one upgrade path from `from` to a package.
struct MatrixModel
{
    std::string name = "VX-200";
    std::string displayName = "Corvana VX 200";
    std::map<int, std::string> configs;
    int latest = 0;
    int from = 0;
    std::string package = "vx200_update.zip";
    std::string url;
    std::string md5;
    std::string deviceSize = "devicesize350mb";
    std::string minorFileSize = "12.5";
    std::string xkVersion = "00.00.00"; // the PC suite's version the update needs
};

inline std::string MatrixModelXml(const MatrixModel& m)
{
    std::string xml = "<crvVYX:phoneModel name=\"" + m.name + "\" technology=\"CDMA\"";
    if (!m.displayName.empty())
    {
        xml += " displayName=\"" + m.displayName + "\"";
    }
    xml += " XKVersion=\"" + m.xkVersion + "\" minorupdate=\"true\">\n";
    xml += "  <crvVYX:phoneIDString latest_version=\"" + std::to_string(m.latest) + "\"/>\n";
    for (const auto& [config, version] : m.configs)
    {
        xml += "  <crvVYX:stringValue config=\"" + std::to_string(config) + "\" vorlis=\"" +
               version + "\"/>\n";
    }
    xml += "  <crvVYX:imageName>vx200.png</crvVYX:imageName>\n"
           "  <crvVYX:UpgradeRecipe>\n"
           "   <crvVYX:recipe default=\"true\" minor=\"true\" minorfilesize=\"" +
           m.minorFileSize + "\">\n    <crvVYX:config>" + std::to_string(m.from) +
           "</crvVYX:config>\n"
           "    <crvVYX:Step sequence=\"" +
           m.package + "\" fileURL=\"" + m.url + "\" intermediateTargetversion=\"" +
           (m.configs.count(m.latest) ? m.configs.at(m.latest) : "") + "\" md5=\"" + m.md5 +
           "\" releaseNotesURL=\"http://notes.example/vx200\"/>\n"
           "    <crvVYX:Step sequence=\"" +
           m.deviceSize +
           "\"/>\n"
           "   </crvVYX:recipe>\n"
           "  </crvVYX:UpgradeRecipe>\n"
           " </crvVYX:phoneModel>\n";
    return xml;
}

// A matrix file of one carrier and its models.
inline std::string MatrixXml(const std::string& carrier, const std::string& code,
                             const std::vector<MatrixModel>& models,
                             const std::string& internalName = {})
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<crvVYX:matrix xmlns:crvVYX=\"urn:corvana:vyx:matrix\">\n <crvVYX:carrier";
    if (!internalName.empty())
    {
        xml += " internalName=\"" + internalName + "\"";
    }
    xml += ">" + carrier + "</crvVYX:carrier>\n <crvVYX:carrierCode>" + code +
           "</crvVYX:carrierCode>\n <crvVYX:version>3</crvVYX:version>\n"
           " <crvVYX:lastUpdated>2026-11-02</crvVYX:lastUpdated>\n <crvVYX:phoneModels>\n";
    for (const auto& model : models)
    {
        xml += MatrixModelXml(model);
    }
    return xml + " </crvVYX:phoneModels>\n</crvVYX:matrix>\n";
}

// Stores a matrix file as the update server's client does.
inline void StoreMatrixFile(const std::filesystem::path& dataFolder, const std::string& name,
                            const std::string& xml)
{
    std::filesystem::create_directories(dataFolder / "Firmwares");
    const std::vector<BYTE> payload(xml.begin(), xml.end());
    if (!ScrambledXmlFile::Write(dataFolder / "Firmwares" / (name + ".wpx"), payload))
    {
        throw std::runtime_error("cannot write the matrix file " + name);
    }
}
} // namespace firmlift_test

#pragma once

// The update matrix: every scrambled matrix file (".wpx") of the package
// folder read into one model of carriers, their phone models, the software
// configurations of each model and the upgrade paths between them; and the
// query that picks the upgrade of a phone by its platform version.
//
// Element names are whole local names. A file that fails leaves the model
// as it was before it: its new entries go, and the carrier fields it
// changed get their old values back. A configuration's version text
// matches a platform version only as whole parts ("plat.4.5" is in
// "plat.4.5.7" but not in "plat.4.56"); the query looks the parts of the
// platform version up in an index, whatever the size of the model.

#include "update/engine/UpgradeDeviceInfo.h"
#include "update/engine/UpgradeInfo.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Firmlift
{
class CFWLMatrixHandler
{
public:
    // The matrix namespace the files bind to the prefix "crvVYX".
    static constexpr const char* kNamespaceUri = "urn:corvana:vyx:matrix";

    struct StringValue
    {
        std::string value;
        int config = 0;
    };
    struct UpgradePath
    {
        std::vector<int> configs;
        bool isDefault = false;
        bool isMinor = false;
        int minorFileSize = 0;
        int deviceSize = 0;
        std::vector<SUMultiFFStep> steps;
    };
    struct SUInfo
    {
        std::string carrierName;
        std::string carrierKey;
        std::string carrierCode;
        std::string modelName;
        std::string displayName;
        std::string technology;
        std::string imageName;
        std::string imageURL;
        std::string xkVersion = "00.00.00";
        int latestConfig = 0;
        int currentConfig = 0;
        bool minorUpdate = false;
        int minorFileSize = 0;
        int deviceSize = 0;
        bool isNew = true;
        std::unordered_map<int, StringValue> stringValues;
        std::vector<std::unique_ptr<UpgradePath>> upgradePaths;
    };
    struct CarrierInfo
    {
        std::map<std::string, std::unique_ptr<SUInfo>> entries;
        std::string displayName;
        std::string key;
        std::string carrierCode;
        std::string version;
        std::string lastUpdated;
    };

    CFWLMatrixHandler();
    ~CFWLMatrixHandler();

    void SetFolder(const std::filesystem::path& dataFolder);
    void Reset() { Clear(); }
    void Clear();
    // 0 when at least one file was read whole, negative when none was.
    [[nodiscard]] int LoadMatrixFiles();
    const std::string& ErrorText() const { return m_errorText; }
    [[nodiscard]] int FindUpgrade(UpgradeInfo& out, const UpgradeDeviceInfo* device, bool minor);

    const std::map<std::string, std::unique_ptr<CarrierInfo>>& Carriers() const
    {
        return m_carriers;
    }

    // The plain text of one scrambled matrix file; empty when it fails a check.
    static std::string ReadMatrixFile(const std::filesystem::path& path);
    static int ClassifyStepSequence(const std::string& sequence);
    static int GetPathDeviceSize(const UpgradePath& path);

    // The parser's callbacks (public for the reader's C callbacks).
    struct Parse;

private:
    bool ParseText(const std::string& text, Parse& parse);
    void AcceptNewEntries();
    void DiscardNewEntries();
    void BuildIndex();
    int FillUpgradeInfo(UpgradeInfo& out, SUInfo& entry, bool minor);
    bool FindUpgradePath(SUInfo& entry, bool minor, UpgradeInfo& out);

    std::map<std::string, std::unique_ptr<CarrierInfo>> m_carriers;
    std::string m_errorText;
    std::filesystem::path m_dataFolder;
    // Lower-cased version text -> the entries and configurations that have it.
    std::unordered_multimap<std::string, std::pair<SUInfo*, int>> m_index;
    bool m_indexBuilt = false;
};
} // namespace Firmlift

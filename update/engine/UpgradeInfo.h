#pragma once

// The upgrade chosen for the session's phone: filled by the matrix query,
// read by the states, the server log and the dialogs. Reset at the start
// and the end of every session.

#include <string>
#include <vector>

namespace Firmlift
{
// One step of an upgrade path: kind 1 a package file, 2 the device space
// it needs, 3 not recognised.
struct SUMultiFFStep
{
    int kind = 3;
    std::string sequence;
    std::string fileURL;
    std::string intermediateTargetVersion;
    std::string releaseNotesURL;
    // The package's MD5 digest text, as the matrix names it.
    std::string md5;
};

struct UpgradeInfo
{
    std::string carrierName;
    std::string carrierKey;
    std::string carrierCode;
    std::string modelName;
    std::string displayName;
    std::string technology;
    std::string imageName;
    std::string imageURL;
    std::string currentConfigText;
    std::string latestConfigText;
    std::string intermediateTargetVersion;
    std::string releaseNotesURL;
    std::string targetVersion;
    std::string xkVersion;
    std::vector<std::string> packageFiles;
    std::vector<std::string> packageURLs;
    std::vector<std::string> packageDigests;
    bool updateNeeded = true;
    bool minorUpdate = false;
    int minorFileSize = 0; // MB
    int deviceSize = 0;    // MB; 0 means no memory check
    std::vector<SUMultiFFStep> steps;

    void Reset() { *this = UpgradeInfo{}; }
};
} // namespace Firmlift

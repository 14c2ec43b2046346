#pragma once

// The helper files that the update server can replace without a new
// installation: the routing engine "RoutingEngine.wpx" (the scrambled
// configuration) and the language file "lang.xml", installed beside the
// program; an updated one becomes the user's copy, which the helper
// programs read from then on. The server's version file (an INI file)
// names their versions and addresses and those of the two helper
// installers.
//
// Guarantees: a new file is downloaded to the user's cache folder, checked
// and only then written in place through a temporary and a rename, so a
// failed, truncated, damaged or unusable download leaves the file in use as
// it was. A routing engine must pass its digest, be a configuration (root
// CONFIG) of the version the server announced and name the next version
// file's address; a language file must be a text list (root STRINGS) of
// the version announced with a text for every key of the file in use.
// What a killed download left (".<name>.part") goes at the next files
// update. Limits: nothing is locked against the tray agent or the helper
// service reading the files; they see the old file or the new one, never a
// mixture.

#include <string>

struct CRoutingEngineVersion
{
    std::string localVersion;
    std::string routingVersion;
    std::string routingUrl;
    std::string langVersion;
    std::string langUrl;
    std::string clientVersion;
    std::string clientUrl;
    std::string bundleHelperVersion;
    std::string bundleDriverVersion;
    std::string bundleUrl;

    // Fills the record from the server's version file and puts a newer
    // routing engine in place; true only when it did.
    bool GetAllVersionAndDownloadRoutingEngine();
};

// "/STRINGS/VERSION" of the language file in use, "" when unreadable.
std::string ReadLangFileVersion();

// Removes the partial files of downloads that broke off (a killed
// updater's), leaving those a running download holds.
void SweepBrokenOffDownloads();

class CCorvaHelperFilesUpdate
{
public:
    // False only when a newer language file could not be put in place.
    static bool Update();
};

#pragma once

// The helper files that the update server can replace without a new
// installation: the routing engine "RoutingEngine.wpx" (the scrambled
// configuration) and the language file "lang.xml", both beside the
// program. The server's version file (an INI file) names their versions
// and addresses and those of the two helper installers.
//
// Guarantees: a new file is downloaded beside the one in use, checked
// (the routing engine's digest and XML, the language file's XML with its
// version) and only then renamed over it, so a failed, truncated or
// damaged download leaves the file in use as it was. Limits: nothing is
// locked against the tray agent or the helper service reading the files;
// they see the old file or the new one, never a mixture.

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

// "/STRINGS/VERSION" of "lang.xml" beside the program, "" when unreadable.
std::string ReadLangFileVersion();

class CCorvaHelperFilesUpdate
{
public:
    // False only when a newer language file could not be put in place.
    static bool Update();
};

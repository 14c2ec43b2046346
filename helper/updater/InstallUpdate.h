#pragma once

// Whether the update server offers a newer helper bundle (helper programs
// and drivers) or helper client installer than the one installed, and
// whether the framework the phone software updates need is present.
// Installed versions come from the registry where the installers write
// them. Versions compare part by part as numbers after their two-letter
// kind ("DD" drivers, "AP" helper programs), so 1.3.0 is newer than 1.2.100.

#include <string>
#include <vector>

enum UpdateKind
{
    enumUpdateKind_None = 0,
    enumUpdateKind_Bundle = 1,
    enumUpdateKind_Client = 2,
};

std::string NormalizeVersion(const std::string& version, const std::string& prefix);
// -1, 0 or 1 as a is older than, the same as or newer than b: kind-prefixed
// versions (the first two characters dropped), each part the value of its
// leading digits.
int CompareVersions(const std::string& a, const std::string& b);
bool IsDriverUpToDate(const std::string& local, const std::string& server);
bool IsHelperUpToDate(const std::string& local, const std::string& server);

std::string ReadDriverVersion();
std::string ReadHelperVersion();
bool IsFrameworkInstalled();

class CCorvaHelperInstallUpdate
{
public:
    // The kind to offer; for kinds 1 and 2 the version and address as the
    // server gives them.
    static int IsUpdateAvailable(std::string& version, std::string& address);
};

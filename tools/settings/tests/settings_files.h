#pragma once

// The main program's settings files as the settings program finds them:
// "Application.config" in the local data folder naming the current
// profile's file, which names the profile's folder.

#include <filesystem>
#include <fstream>
#include <string>

namespace tsycc::testing
{
inline void WriteSettingsFile(const std::filesystem::path& file, const std::string& section,
                              const std::string& key, const std::string& value)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
                        << "  <userSettings>\n    <" << section << ">\n"
                        << "      <setting name=\"Other\" serializeAs=\"String\"><value>x</value>"
                        << "</setting>\n"
                        << "      <setting name=\"" << key << "\" serializeAs=\"String\">"
                        << "<value>" << value << "</value></setting>\n"
                        << "    </" << section << ">\n  </userSettings>\n</configuration>\n";
}

// The local data folder below a test root and the two files in it.
struct SettingsFiles
{
    explicit SettingsFiles(const std::filesystem::path& root)
        : localData(root / "home/.local/share/Corvana/Corvana Tessaly Dare"),
          application(localData / "Application.config"), profile(root / "profiles/Phone.config"),
          mappedFolder(root / "phone-profile")
    {
    }
    void Write(const std::string& applicationKey = "LastUsedProfile",
               const std::string& mapped = "") const
    {
        WriteSettingsFile(application, "Halden.TSY.Infrastructure.ApplicationSettings",
                          applicationKey, profile.string());
        WriteSettingsFile(profile, "Halden.TSY.Infrastructure.ProfileSettings", "MappedFolder",
                          mapped.empty() ? mappedFolder.string() : mapped);
        std::filesystem::create_directories(mappedFolder);
    }

    std::filesystem::path localData;
    std::filesystem::path application;
    std::filesystem::path profile;
    std::filesystem::path mappedFolder;
};
} // namespace tsycc::testing

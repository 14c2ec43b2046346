#pragma once

// What the updater's tests share: a tree of their own with a program folder
// (settings, routing engine, language file, device list beside the
// "program"), the simulated update server, and the makers of the files the
// server hands out.

#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/RegListFile.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/config/registry.h"
#include "platform/fs/user_files.h"
#include "testing/net/update_server.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace updater_testing
{
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string RoutingEngineXml(int version, const std::string& versionUrl, bool bDriverCheck)
{
    return "<?xml version=\"1.0\"?><CONFIG><VERSION>" + std::to_string(version) +
           "</VERSION><SETTING><ROUTING_VERSION_URL>" + versionUrl +
           "</ROUTING_VERSION_URL><ENABLE_DRIVER_CHECK>" + (bDriverCheck ? "1" : "0") +
           "</ENABLE_DRIVER_CHECK></SETTING></CONFIG>";
}

inline std::string Scrambled(const std::string& xml)
{
    const std::vector<BYTE> file =
        ScrambledXmlFile::Encode(std::span(reinterpret_cast<const BYTE*>(xml.data()), xml.size()));
    return std::string(file.begin(), file.end());
}

inline std::string LangXml(int version, const std::string& updateNow = "Update Now")
{
    return "<?xml version=\"1.0\"?><STRINGS><VERSION>" + std::to_string(version) +
           "</VERSION><UPDATE_NOW><en>" + updateNow +
           "</en></UPDATE_NOW><NAME><en>Name</en></NAME><VERSION_T><en>Version</en></VERSION_T>"
           "</STRINGS>";
}

inline void SetRegistryText(const char* pszKey, const char* pszValue, const std::string& text)
{
    namespace cfg = platform::config;
    HKEY key = nullptr;
    ASSERT_EQ(cfg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
              ERROR_SUCCESS);
    cfg::RegSetValueEx(key, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    cfg::RegCloseKey(key);
}

inline void SetRegistryNumber(const char* pszKey, const char* pszValue, DWORD value)
{
    namespace cfg = platform::config;
    HKEY key = nullptr;
    ASSERT_EQ(cfg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
              ERROR_SUCCESS);
    cfg::RegSetValueEx(key, pszValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
    cfg::RegCloseKey(key);
}

inline RegRecord Phone(const std::string& serial, const std::string& model,
                       const std::string& software, const std::string& warranty = "IN WARRANTY",
                       const std::string& update = "0")
{
    RegRecord record;
    record[RegRecord::serial_num] = serial;
    record[RegRecord::nick_name] = model + "-" + serial;
    record[RegRecord::model_name] = model;
    record.fields[6] = software;
    record[RegRecord::Warranty_status] = warranty;
    record[RegRecord::Update_status] = update;
    record[RegRecord::reg_date] = "20260101";
    return record;
}

class UpdaterTest : public ::testing::Test
{
protected:
    std::filesystem::path Folder() const { return root.ProgramFolder(); }
    std::filesystem::path File(const std::string& name) const { return Folder() / name; }

    void WriteSettings(const std::string& settings)
    {
        WriteText(File("CorvaHelperConfig.ini"), "[Settings]\n" + settings);
    }

    // An installed file, in use from now on: a user's copy an earlier
    // update made goes.
    void WriteInstalled(const std::string& name, const std::string& text)
    {
        WriteText(File(name), text);
        std::filesystem::remove(platform::fs::CUserCopy(File(name)).UserPath());
    }

    void WriteRoutingEngine(int version, bool bDriverCheck = true)
    {
        WriteInstalled(
            "RoutingEngine.wpx",
            Scrambled(RoutingEngineXml(version, server.Url("/version.txt"), bDriverCheck)));
    }

    // The file the helper programs read now: the user's copy once an
    // update made one, else the installed file.
    std::filesystem::path InUse(const std::string& name) const
    {
        return platform::fs::CUserCopy(File(name)).ReadPath();
    }

    // Where the files update downloads to, in the user's cache folder.
    static std::filesystem::path Download(const std::string& name)
    {
        return HelperFiles::Downloads() / name;
    }

    // The server's version file and the files it names, as rules.
    static std::string VersionFile(int routing, int lang, const std::string& client,
                                   const std::string& bundleHelper, const std::string& bundleDriver,
                                   const std::string& base)
    {
        return "[Routing Engine Enc]\nVersion=" + std::to_string(routing) +
               "\nDownloadUrl=" + base +
               "/RoutingEngine.wpx\n[Lang]\nVersion=" + std::to_string(lang) +
               "\nDownloadUrl=" + base + "/lang.xml\n[YQ Client]\nVersion=" + client +
               "\nDownloadUrl=" + base + "/CorvaHelperClient_" + client +
               ".deb\n[YQ Bundle]\nYQ=" + bundleHelper + "\nDriver=" + bundleDriver +
               "\nDownloadUrl=" + base + "/CorvaHelperBundle_" + bundleHelper + ".deb.tar.gz\n";
    }

    // A rule that answers `path` with the content of a file (read per request).
    static Json::Value Serve(const std::string& path, const std::filesystem::path& file)
    {
        Json::Value rule;
        rule["path"] = path;
        rule["body_file"] = file.string();
        return rule;
    }

    // Keeps a served file in the tree, outside the program folder.
    std::filesystem::path Served(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = root.Root() / "served" / name;
        WriteText(path, content);
        return path;
    }

    // Other users reach it: a test runs the updater as a user who cannot
    // write the program folder.
    corvana::testing::ScopedRoot root{true, corvana::testing::FolderOtherUsersReach()};
    corvana::testing::SimulatedUpdateServer server;
};
} // namespace updater_testing

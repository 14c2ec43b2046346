/*
 * Prepares the surroundings a settings test runs in and reads back the files it produces. SetUp
 * puts the installed defaults into the program folder, opens a PIM store and registers that store
 * and a fake device manager as process-wide links; TearDown unloads the profiles and clears the
 * links again. In between, a test may write defaults of its own, load the profiles, connect a
 * phone and read values through the two providers. Written files are checked by running a Python
 * script whose tab-separated output is parsed here. One helper runs a case in a child process with
 * fewer privileges.
 */
#include "settings_fixture.h"

#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/child_process.h"

#include <fstream>
#include <linux/capability.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace tsy_settings_test
{
std::string U8(std::u16string_view text)
{
    return platform::base::Utf16ToUtf8(text);
}

std::u16string U16(std::string_view text)
{
    return platform::base::Utf8ToUtf16(text);
}

std::string ReadFile(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const stdfs::path& path, const std::string& bytes)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

namespace
{
// Empty fields are kept and the result has at least one element, which lets the caller read
// fields[0] even for a blank line.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the count is npos minus start, which substr cuts to the rest of
        // the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
        {
            return fields;
        }
        start = tab + 1;
    }
}
} // namespace

ReadDocument ReadSettingsFile(const stdfs::path& path)
{
    ReadDocument document;
    // The system's interpreter when there is one: a version manager's
    // launcher on PATH costs a second per run.
    const std::string python = stdfs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto result = corvana::testing::RunForOutput(
        {python, "-B", std::string(CORVANA_SOURCE_DIR) + "/app/settings/tests/read_settings.py",
         path.string()});
    // ok stays false here, which tells a failed reader from a document with no settings.
    if (!result.Succeeded())
    {
        return document;
    }
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields[0] == "declaration" && fields.size() == 3)
        {
            document.declaration = fields[1] + " " + fields[2];
        }
        else if (fields[0] == "section" && fields.size() == 2)
        {
            document.section = fields[1];
        }
        else if (fields.size() >= 3)
        {
            ReadSetting setting;
            setting.serializeAs = fields[1];
            if (setting.serializeAs == "Xml")
            {
                setting.namespaces = fields[2].substr(3);
                setting.entries.assign(fields.begin() + 3, fields.end());
            }
            else
            {
                setting.value = fields[2];
            }
            // A repeated name is listed twice in order, but emplace keeps the first setting, so
            // the two sizes differ when the file holds duplicates.
            document.order.push_back(fields[0]);
            document.settings.emplace(fields[0], setting);
        }
    }
    document.ok = true;
    return document;
}

std::string SettingsText(const std::string& section,
                         const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
                       "  <userSettings>\n    <" +
                       section + ">\n";
    for (const auto& [name, value] : settings)
    {
        text += "      <setting name=\"" + name + "\" serializeAs=\"String\">\n        <value>" +
                value + "</value>\n      </setting>\n";
    }
    return text + "    </" + section + ">\n  </userSettings>\n</configuration>\n";
}

// The server must register its class before CoCreateInstance can find it, and the database must be
// open before the profile access is asked for. The first step that fails ends the sequence with
// false.
bool TestPimStore::Open(const stdfs::path& database)
{
    using PFN_Register = HRESULT (*)();
    auto registerServer = platform::module::GetProc<PFN_Register>(
        platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
    if (registerServer == nullptr || FAILED(registerServer()))
    {
        return false;
    }
    if (FAILED(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, 0x17,
                                               IPimManagement::iid, m_management.ReceiveVoid())))
    {
        return false;
    }
    stdfs::create_directories(database.parent_path());
    platform::com::Bstr credential(u"613");
    platform::com::Bstr file(U16(database.string()));
    return SUCCEEDED(m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(),
                                                   file.Get())) &&
           SUCCEEDED(m_management->GetProfileAccess(nullptr, m_access.Receive()));
}

// The id is recorded in current before the store is told, and the store's own answer is dropped,
// so true means only that an id was given. Null leaves current as it was. Open must have succeeded
// first.
bool TestPimStore::SetCurrentProfile(const WCHAR* profileId)
{
    if (profileId == nullptr)
    {
        return false;
    }
    current = profileId;
    platform::com::Bstr id(profileId);
    (void)m_management->SetCurrentProfile(nullptr, id.Get());
    return true;
}

std::vector<ProfileInfo> TestPimStore::Profiles()
{
    std::vector<ProfileInfo> profiles;
    LONG count = 0;
    if (!m_access || FAILED(m_access->GetNumOfProfiles(nullptr, &count)))
    {
        return profiles;
    }
    for (LONG i = 0; i < count; ++i)
    {
        // Zeroed on each round, so after a failed call the cleanup loop below meets null fields
        // and not the previous profile's strings.
        tagProfileInfo record{};
        if (SUCCEEDED(m_access->GetProfileByIndex(nullptr, i, &record)))
        {
            auto text = [](BSTR value) { return std::u16string(platform::com::BstrView(value)); };
            profiles.push_back({text(record.bstrProfileID), text(record.bstrIMEI),
                                text(record.bstrSN), text(record.bstrRKDID), text(record.bstrModel),
                                text(record.bstrName)});
        }
        // The strings in the record are this caller's to free; text() has copied them into the
        // ProfileInfo by now.
        for (BSTR field : {record.bstrProfileID, record.bstrIMEI, record.bstrSN, record.bstrRKDID,
                           record.bstrModel, record.bstrName})
        {
            platform::com::SysFreeString(field);
        }
    }
    return profiles;
}

namespace
{
// Cuts text to N - 1 characters so that a terminator remains: in a field of 4, "abcdef" becomes
// "abc" and a null.
template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

DriveInfo Drive(const std::u16string& id, const char16_t* lun)
{
    DriveInfo drive{};
    Put(drive.wszDriveId, id);
    Put(drive.wszDriveRoot, id);
    Put(drive.wszModelOrLun, lun);
    return drive;
}
} // namespace

// The internal drive goes first and the card second, an order RemoveCard relies on. Serial
// "SERIAL" gives the drive ids "internal-SERIAL" and "card-SERIAL". A new entry replaces the
// pointer, so whoever still holds the previous device keeps it unchanged.
void TestDeviceMgt::Connect(const std::u16string& model, const std::u16string& serial, bool card)
{
    auto device = std::make_shared<DeviceEntry>();
    Put(device->Info().wszDeviceId_Halden, u"MSC:/media/" + serial);
    Put(device->Info().wszModel, model);
    Put(device->Info().wszSerialNumber, serial);
    device->Drives().push_back(Drive(u"internal-" + serial, u"Lun0"));
    if (card)
    {
        device->Drives().push_back(Drive(u"card-" + serial, u"Lun1"));
    }
    m_device = device;
}

void TestDeviceMgt::RemoveCard()
{
    // A single remaining drive is the internal one and stays. The entry is changed in place, so
    // holders of the shared device see the card go.
    if (m_device && m_device->Drives().size() > 1)
    {
        m_device->Drives().pop_back();
    }
}

bool TestDeviceMgt::HasExternalDrive()
{
    return m_device && m_device->GetExternalDrive() != nullptr;
}

// Drives are matched by id alone. currentDrive changes only on a match, so a test can see that an
// unknown drive was refused.
bool TestDeviceMgt::SetCurrentDrive(const DriveInfo& drive)
{
    if (!m_device)
    {
        return false;
    }
    for (std::size_t i = 0; i < m_device->Drives().size(); ++i)
    {
        if (std::u16string_view(m_device->Drives()[i].wszDriveId) == drive.wszDriveId)
        {
            m_device->SelectDrive(i);
            currentDrive = drive.wszDriveId;
            return true;
        }
    }
    return false;
}

// Where the build put the programs and their installed files: the test
// program's own folder unless the caller names it.
static stdfs::path BuiltProgramFolder()
{
    const char* named = std::getenv("CORVANA_BIN_DIR");
    return named ? stdfs::path(named) : platform::fs::ExecutableFolder();
}

stdfs::path SettingsTest::ProgramFolder() const
{
    return std::getenv("CORVANA_PROGRAM_DIR") != nullptr ? m_root.ProgramFolder()
                                                         : BuiltProgramFolder();
}

void SettingsTest::SetUp()
{
    const stdfs::path installed = BuiltProgramFolder();
    if (ProgramFolder() != installed)
    {
        stdfs::copy_file(installed / "AppSettings.config", ProgramFolder() / "AppSettings.config");
        stdfs::copy(installed / "configs", ProgramFolder() / "configs",
                    stdfs::copy_options::recursive);
    }
    // A fatal failure returns from SetUp at once, so the links are not set to a store that did not
    // open.
    ASSERT_TRUE(m_store.Open(DataFolder() / "Database" / "pim.db"));
    SetPimStoreLink(&m_store);
    SetDeviceMgtLink(&m_devices);
}

void SettingsTest::TearDown()
{
    // The profiles are unloaded while both links still point at live objects. The links hold
    // addresses of fixture members, so they must be cleared before the fixture is destroyed.
    Profiles().Unload();
    SetDeviceMgtLink(nullptr);
    SetPimStoreLink(nullptr);
}

stdfs::path SettingsTest::DataFolder() const
{
    return HomeFolder() / ".local/share/Corvana/Corvana Tessaly Dare";
}

// Overwrites the defaults in ProgramFolder(), so use it in a fixture with its own program folder
// and call it before Profiles().Load().
void SettingsTest::InstallAppSettings(
    const std::vector<std::pair<std::string, std::string>>& settings,
    const std::vector<std::string>& supportedDevices)
{
    std::string text = SettingsText("Halden.TSY.Infrastructure.AppSettings", settings);
    std::string list = "      <setting name=\"SupportedDevice\" serializeAs=\"Xml\">\n"
                       "        <value>\n          <ArrayOfString>\n";
    for (const std::string& entry : supportedDevices)
    {
        list += "            <string>" + entry + "</string>\n";
    }
    list += "          </ArrayOfString>\n        </value>\n      </setting>\n";
    // The list goes in just before the section's closing tag. The search text has a slash, so it
    // passes over the opening tag, and it depends on the four-space indent that SettingsText
    // writes.
    text.insert(text.find("    </Halden"), list);
    WriteFile(ProgramFolder() / "AppSettings.config", text);
}

CConfigurationProvider& SettingsTest::Application()
{
    return *Profiles().GetCConfigurationProvider(enumConfigurationKind_Application);
}

CConfigurationProvider& SettingsTest::Profile()
{
    return *Profiles().GetCConfigurationProvider(enumConfigurationKind_Profile);
}

std::u16string SettingsTest::ProfileValue(const WCHAR* key)
{
    // The marker separates a key GetValue did not fill from one whose value is empty.
    std::u16string value = u"(missing)";
    Profile().GetValue(key, &value);
    return value;
}

std::u16string SettingsTest::ApplicationValue(const WCHAR* key)
{
    std::u16string value = u"(missing)";
    Application().GetValue(key, &value);
    return value;
}

// RunInChild gets the capability change as its preparation step, so the test process keeps its own
// rights. nullopt also comes back when the child dies from a signal, not only when preparation
// fails.
std::optional<int> RunWithoutFileOverride(const std::function<int()>& body)
{
    const auto prepare = []
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface carries capabilities in two 32-bit words, hence the array.
        // Reading the current sets first keeps the other capabilities as they were.
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
        {
            return false;
        }
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        {
            // Both numbers are below 32 and so lie in word 0: CAP_DAC_OVERRIDE is 1 and clears
            // mask 0x2, CAP_DAC_READ_SEARCH is 2 and clears 0x4. Clearing permitted too keeps the
            // body from raising them again.
            data[0].effective &= ~(1u << capability);
            data[0].permitted &= ~(1u << capability);
        }
        return syscall(SYS_capset, &header, data) == 0;
    };
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(prepare, body);
    if (!outcome.prepared || outcome.signalled)
    {
        return std::nullopt;
    }
    return outcome.exitCode;
}
} // namespace tsy_settings_test

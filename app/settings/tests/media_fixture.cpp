/*
 * Makes three small media files with ffmpeg, copies them into the tests' folders, and puts a
 * simulated phone behind the real device facade so that the media managers can read it.
 * ConnectPhone installs the two simulated backends first, then fills a device record and hands it
 * to FacadeDeviceMgt::Connect, which opens a session, reads the drives and selects one. The
 * application gets the new device link only after that has succeeded. TearDown goes the other way:
 * managers and providers go first, then the link, the session and the backends.
 */
#include "media_fixture.h"

#include "app/settings/DataProvider.h"
#include "app/settings/MetadataAccess.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/device/device_service.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/module/library.h"
#include "platform/wpd/device.h"
#include "testing/child_process.h"
#include "testing/device/simulated_devices.h"

#include <mutex>

namespace tsy_settings_test
{
namespace
{
// The static's initialiser runs at the first call and once per process, so ffmpeg makes all three
// files even when a test wants just one. The process id in the folder name keeps test programs
// that run side by side apart.
stdfs::path MadeFolder()
{
    static const stdfs::path folder = []
    {
        stdfs::path made =
            stdfs::temp_directory_path() / ("tsy-settings-media-" + std::to_string(getpid()));
        stdfs::create_directories(made);
        const auto run = [](const std::vector<std::string>& args)
        {
            const auto result = corvana::testing::RunForOutput(args);
            EXPECT_TRUE(result.Succeeded()) << args.back();
        };
        run(corvana::testing::Words(
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.3 -ac 1 -c:a libmp3lame",
            {(made / "song.mp3").string()}));
        run(corvana::testing::Words("ffmpeg -v error -y -f lavfi -i color=red:s=32x24 -frames:v 1",
                                    {(made / "picture.jpg").string()}));
        run(corvana::testing::Words(
            "ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=0.2 -c:v libx264 -pix_fmt yuv420p",
            {(made / "video.mp4").string()}));
        return made;
    }();
    return folder;
}

// Runs at program exit. The path is put together again instead of asking MadeFolder, which would
// start ffmpeg when no test had used it; and if one had, its static path would already be
// destroyed, having been constructed later than this object.
struct MadeCleanup
{
    ~MadeCleanup()
    {
        // With an error code remove_all reports a failure instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        stdfs::remove_all(stdfs::temp_directory_path() /
                              ("tsy-settings-media-" + std::to_string(getpid())),
                          ignored);
    }
} g_cleanup;
} // namespace

// Tests get copies, so tagging or changing one leaves the made file as it was for the next test.
stdfs::path PutMedia(MediaFile kind, const stdfs::path& path)
{
    const char* name = kind == MediaFile::Song      ? "song.mp3"
                       : kind == MediaFile::Picture ? "picture.jpg"
                                                    : "video.mp4";
    stdfs::create_directories(path.parent_path());
    stdfs::copy_file(MadeFolder() / name, path, stdfs::copy_options::overwrite_existing);
    return path;
}

// The cast to a group is unchecked and rests on m_bIsFile being false. File items have no counted
// name and give their plain one either way.
std::vector<std::u16string> ItemNames(const MediaSection& section, bool counted)
{
    std::vector<std::u16string> names;
    for (const auto& item : section.m_items)
    {
        const auto* group =
            item->m_bIsFile ? nullptr : static_cast<const CMediaGroupItem*>(item.get());
        names.push_back(counted && group != nullptr ? group->m_strCountedName : item->m_strName);
    }
    return names;
}

FacadeDeviceMgt::~FacadeDeviceMgt()
{
    Disconnect();
}

// Can be called repeatedly, since the session is cleared once destroyed. The library stays loaded,
// and a later Connect uses the same handle.
void FacadeDeviceMgt::Disconnect()
{
    m_device.reset();
    if (m_pSession != nullptr)
    {
        platform::module::GetProc<decltype(&NDevice_Destroy)>(m_hFacade,
                                                              "NDevice_Destroy")(m_pSession, 0);
        m_pSession = nullptr;
    }
}

// After a false return m_device is empty. A session whose phone was refused stays open until the
// next Disconnect, which the next Connect and the destructor both call.
bool FacadeDeviceMgt::Connect(const DeviceInfo& info)
{
    Disconnect();
    if (m_hFacade == nullptr)
    {
        m_hFacade = platform::module::LoadLibrary(u"Portprobe.dll");
    }
// One name gives both the pointer type and the export to look up, so the two cannot differ:
// FACADE(Create) has the type of NDevice_Create and asks for "NDevice_Create".
#define FACADE(name)                                                                               \
    platform::module::GetProc<decltype(&NDevice_##name)>(m_hFacade, "NDevice_" #name)
    auto create = FACADE(Create);
    auto setCurrent = FACADE(SetCurrent);
    auto drives = FACADE(GetNumOfDrive);
    auto drive = FACADE(GetDriveByIndex);
#undef FACADE
    if (!create || !setCurrent || !drives || !drive)
    {
        return false;
    }
    std::int32_t error = 0;
    m_pSession = create(0, nullptr, 0, &error);
    if (m_pSession == nullptr || setCurrent(m_pSession, &info, 0) != 0)
    {
        return false;
    }
    auto device = std::make_shared<DeviceEntry>(info);
    std::int32_t number = 0;
    // A drive count that cannot be read leaves the phone without drives but still connected. A
    // drive whose record fails is skipped, so positions in Drives() can be lower than the facade's
    // own indexes.
    if (drives(m_pSession, &info, &number, 0) == 0)
    {
        for (std::int32_t d = 0; d < number; ++d)
        {
            DriveInfo record{};
            if (drive(m_pSession, &info, d, &record, 0) == 0)
            {
                device->Drives().push_back(record);
            }
        }
    }
    // Has to be set before SetCurrentDrive, which returns false while there is no device.
    m_device = device;
    if (const DriveInfo* first = m_device->GetSelectedDrive())
    {
        SetCurrentDrive(*first);
    }
    return true;
}

bool FacadeDeviceMgt::SetCurrentDrive(const DriveInfo& drive)
{
    if (!m_device)
    {
        return false;
    }
    for (std::size_t i = 0; i < m_device->Drives().size(); ++i)
    {
        // Matches by the text of the drive id, so the caller may pass a copy of the record. The
        // facade is then given the stored record, not the caller's.
        if (std::u16string_view(m_device->Drives()[i].wszDriveId) == drive.wszDriveId)
        {
            m_device->SelectDrive(i);
            auto set = platform::module::GetProc<decltype(&NDevice_SetProperty)>(
                m_hFacade, "NDevice_SetProperty");
            return set != nullptr && set(m_pSession, m_device->Info().wszDeviceId_Halden, 5,
                                         const_cast<DriveInfo*>(&m_device->Drives()[i]), 0) == 0;
        }
    }
    return false;
}

void MediaTest::SetUp()
{
    SettingsTest::SetUp();
}

void MediaTest::TearDown()
{
    DestroyDataProviders();
    DestoryShelverDev();
    DestoryShelverPC();
    CMetadataAccess::Uninit();
    // The link leaves m_facade before its session is destroyed, so the application does not hold a
    // link to a closed session.
    SetDeviceMgtLink(&m_devices);
    m_facade.Disconnect();
    platform::wpd::SetBackend(nullptr);
    platform::device::SetBackend(nullptr);
    SettingsTest::TearDown();
}

void MediaTest::ConnectPhone(const std::u16string& link, const std::string& moreObjects)
{
    std::string error;
    m_deviceTree = platform::device::SimulatedBackend::FromFile(
        corvana::testing::DeviceFixturePath("phone.fixture"), (m_root.Root() / "volumes").string(),
        &error);
    ASSERT_TRUE(m_deviceTree) << error;
    platform::device::SetBackend(m_deviceTree);
    // The line break keeps the first added object from running into the fixture's last line.
    m_phones = platform::wpd::SimulatedBackend::FromText(
        ReadFile(corvana::testing::DeviceFixturePath("phone_mtp.fixture")) + "\n" + moreObjects,
        (m_root.Root() / "phone-data").string(), &error);
    ASSERT_TRUE(m_phones) << error;
    platform::wpd::SetBackend(m_phones);
    m_phoneVolume = *m_deviceTree->FolderOf("phone.internal");
    DeviceInfo info{};
    std::u16string id;
    if (link == u"MSC:")
    {
        // The snapshot is of the simulated tree, so the backend must have been set before. The
        // drive letter in the id is whatever that tree gave the volume.
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        const auto internal = tree.Find(platform::device::VolumeInstanceId(
            "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
        ASSERT_TRUE(internal && internal->driveLetter);
        id = u"MSC:" + U16(platform::device::DriveRoot(internal->driveLetter));
    }
    else
    {
        id = u"MTP:" + m_phones->DeviceId("phone");
    }
    const std::u16string model = u"rw512";
    const std::u16string serial = u"A1B2C3D4E5";
    // The copies bring no terminator. The record was zeroed when it was declared, and that ends
    // each text as long as it is shorter than its array.
    std::copy(id.begin(), id.end(), info.wszDeviceId_Halden);
    std::copy(model.begin(), model.end(), info.wszModel);
    std::copy(serial.begin(), serial.end(), info.wszSerialNumber);
    ASSERT_TRUE(m_facade.Connect(info));
    SetDeviceMgtLink(&m_facade);
}

void MediaTest::CreatePCManagers()
{
    CreatePCMediaMgts();
    for (INT32 kind :
         {enumMediaKind_Music, enumMediaKind_Photo, enumMediaKind_Video, enumMediaKind_Podcast})
    {
        CComMediaMgt* manager = GetMediaMgt(enumMediaSide_PC, kind);
        ASSERT_NE(manager, nullptr);
        // Waiting before Load lets it build from a finished cache; waiting after it means that no
        // scan is still running when the test goes on, should Load have begun one.
        manager->WaitForCacheScan();
        manager->Load();
        manager->WaitForCacheScan();
    }
}
} // namespace tsy_settings_test

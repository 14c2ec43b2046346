/*
 * Drives the NWPD_ functions the way a client does and checks the result codes and records they
 * give back. The fixture supplies an instance handle and a simulated phone, and the tests confirm
 * effects by asking that phone directly. Some tests load a smaller phone description or replace
 * the whole backend to reach cases the standard phone lacks. Objects are named across calls by
 * persistent ids, and a result of 0 is success while the 0x70xx codes tell the failures apart.
 * Choosing a device succeeds even if it cannot be opened, so a later call has to show whether it
 * was.
 */
#include "lib/device/portable/tests/portawrap_fixture.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/mtp_backend.h"

#include <algorithm>
#include <thread>

namespace wpd = platform::wpd;

namespace
{
TEST_F(PortawrapTest, ThePhoneIsListedWithItsRecord)
{
    std::int32_t count = -1;
    const std::int32_t skip = -1;
    // With a pointer to -1 the call succeeds but counts no phone, although one is attached; with
    // null below it counts that one. The initial -1 shows that the 0 was really written.
    ASSERT_EQ(NWPD_GetNum(m_handle, 0, &count, &skip), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(NWPD_GetNum(m_handle, 0, &count, nullptr), 0);
    ASSERT_EQ(count, 1);
    DeviceInfo info{};
    ASSERT_EQ(NWPD_GetDeviceByIndex(m_handle, 0, &info), 0);
    EXPECT_EQ(std::u16string(info.wszDeviceId_Halden), Phones().DeviceId("phone"));
    EXPECT_EQ(std::u16string(info.wszModel), u"RW512");
    EXPECT_EQ(std::u16string(info.wszSerialNumber), u"A1B2C3D4E5");
    EXPECT_EQ(std::u16string(info.wszSoftwareVersion), u"R4.2");
    // Indexes start at 0, so with one phone index 1 is already past the end.
    EXPECT_EQ(NWPD_GetDeviceByIndex(m_handle, 1, &info), 0x7007);
}

TEST_F(PortawrapTest, StaleAndForeignHandlesAreRefused)
{
    std::int32_t count = 0;
    // The handle's value plus one: a handle has to match exactly, not just lie close to a valid
    // one.
    auto* inside = reinterpret_cast<WpdHandle>(reinterpret_cast<char*>(m_handle) + 1);
    EXPECT_EQ(NWPD_GetNum(inside, 0, &count, nullptr), 0x7007);
    EXPECT_EQ(NWPD_CreateContentHandle(inside), nullptr);
    EXPECT_EQ(NWPD_CopyFile(m_handle, u"a", u"b", 1, nullptr), 0x700C);

    // Handles of every kind, then each used after its end, or for another kind.
    void* scan = nullptr;
    ASSERT_EQ(NWPD_StartScan(m_handle, Puid("Phone/Music").c_str(), nullptr, 4, &scan), 0);
    void* stream = nullptr;
    ASSERT_EQ(NWPD_StreamCreate(m_handle, Puid("Phone/Pictures/cat.jpg").c_str(), &stream, nullptr),
              0);
    void* enumeration = nullptr;
    ASSERT_EQ(NWPD_PLAEnumBegin(m_handle, 0xF, &enumeration), 0);
    void* session = NWPD_CreateSession(m_handle, nullptr, nullptr);
    ASSERT_TRUE(session);
    for (void* other : {scan, stream, enumeration, session})
    {
        // All four are alive at this point, so the refusal comes from their kind, not from their
        // age.
        EXPECT_EQ(NWPD_GetNum(other, 0, &count, nullptr), 0x7007);
    }
    DeviceFileInfo info{};
    std::uint32_t read = 0;
    char buffer[16];
    // Stream and scan are swapped in these two calls while both are still open.
    EXPECT_EQ(NWPD_ScanNext(m_handle, stream, &info), 0x7007);
    EXPECT_EQ(NWPD_Read(m_handle, scan, 0, buffer, sizeof buffer, &read), 0x7007);
    EXPECT_EQ(NWPD_EndScan(m_handle, scan), 0);
    EXPECT_EQ(NWPD_ScanNext(m_handle, scan, &info), 0x7007);
    EXPECT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
    EXPECT_EQ(NWPD_Read(m_handle, stream, 0, buffer, sizeof buffer, &read), 0x7007);
    // A second destroy is reported as an invalid handle instead of being carried out again.
    EXPECT_EQ(NWPD_StreamDestory(m_handle, stream), 0x7007);
    EXPECT_EQ(NWPD_PLAEnumEnd(m_handle, enumeration), 0);
    WCHAR puid[260], name[260];
    std::int32_t type = 0;
    EXPECT_EQ(NWPD_PLAEnumNext(m_handle, enumeration, puid, name, &type), 0x7007);
    NWPD_DestroySession(session);
    // Sessions differ from the other kinds: calls on a destroyed one return 0 and not 0x7007.
    EXPECT_EQ(NWPD_CancelSession(session), 0);
    TransferItemHead item{};
    EXPECT_EQ(NWPD_RunThread(session, &item), 0);

    // Instances are never refused for want of handles, and a destroyed one stays invalid.
    WpdHandle last = nullptr;
    for (int i = 0; i < 1100; ++i)
    {
        // The new instance is made before the previous one is destroyed, so two of the loop's
        // instances overlap and their handles must differ. The last one outlives the loop and is
        // checked before and after its own end.
        WpdHandle made = NWPD_Create(nullptr);
        ASSERT_TRUE(made) << i;
        ASSERT_NE(made, last);
        if (last)
        {
            NWPD_Destroy(last);
        }
        last = made;
    }
    EXPECT_EQ(NWPD_GetNum(last, 0, &count, nullptr), 0);
    NWPD_Destroy(last);
    EXPECT_EQ(NWPD_GetNum(last, 0, &count, nullptr), 0x7007);
}

TEST_F(PortawrapTest, WithoutTheRuntimeNoInstanceIsMade)
{
    Phones().SetRuntimeInstalled(false);
    std::int32_t code = 0;
    // The null return cannot say why, so the reason comes through the out-parameter.
    EXPECT_EQ(NWPD_Create(&code), nullptr);
    EXPECT_EQ(code, 0x7028);
}

TEST_F(PortawrapTest, DrivesAreTheStorages)
{
    std::int32_t count = 0;
    // With null as the second argument the call answers for the device chosen by NWPD_SetCurrent.
    ASSERT_EQ(NWPD_GetNumOfDrive(m_handle, nullptr, &count), 0);
    ASSERT_EQ(count, 2);
    DriveInfo card{};
    ASSERT_EQ(NWPD_GetDriveByIndex(m_handle, nullptr, 1, &card), 0);
    EXPECT_EQ(std::u16string(card.wszDriveRoot), u"Card");
    EXPECT_EQ(std::u16string(card.wszModelOrLun), u"Lun1");
    EXPECT_EQ(std::u16string(card.wszVolumeSerial), u"SD-0001");
    std::uint64_t freeBytes = 0, capacity = 0;
    ASSERT_EQ(NWPD_GetDriveFreeSpace(m_handle, nullptr, card.wszDriveId, &freeBytes, &capacity), 0);
    // 256 * 1024 * 1024 bytes.
    EXPECT_EQ(freeBytes, 268435456u);
    EXPECT_EQ(NWPD_GetDriveFreeSpace(m_handle, nullptr, u"{unknown}", &freeBytes, &capacity),
              0x7019);
}

TEST_F(PortawrapTest, FoldersAreMadeRenamedAndDeleted)
{
    WCHAR made[260] = {};
    // The new folder's persistent id comes back in made, and the path lookup and the rename below
    // depend on it. It stays usable until the folder is renamed to Photos.
    ASSERT_EQ(NWPD_CreateFolder(m_handle, Puid("Card/DCIM").c_str(), u"Camera", made), 0);
    EXPECT_TRUE(Phones().ObjectId("phone/Card/DCIM/Camera"));
    WCHAR path[260] = {};
    ASSERT_EQ(NWPD_GetPathById(m_handle, made, path), 0);
    // The storage is left out: Card/DCIM/Camera on the phone reads as DCIM\Camera.
    EXPECT_EQ(std::u16string(path), u"DCIM\\Camera");
    // Artist already holds one.mp3, and names collide without regard to case, so ONE.MP3 is taken.
    // The call is given a file here, not a folder.
    EXPECT_EQ(NWPD_RenameFolder(m_handle, Puid("Phone/Music/Artist/two.MP3").c_str(), u"ONE.MP3"),
              0x7010);
    ASSERT_EQ(NWPD_RenameFolder(m_handle, made, u"Photos"), 0);
    EXPECT_TRUE(Phones().ObjectId("phone/Card/DCIM/Photos"));
    // Music still has contents; deleting it does not require an empty folder.
    ASSERT_EQ(NWPD_DeleteFolder(m_handle, Puid("Phone/Music").c_str()), 0);
    EXPECT_FALSE(Phones().ObjectId("phone/Phone/Music"));
    EXPECT_EQ(NWPD_DeleteFile(m_handle, u"{gone}"), 0x7019);
}

TEST_F(PortawrapTest, SearchesMatchFileNamesWithoutRegardToCase)
{
    std::int32_t found = 0;
    DeviceFileInfo info{};
    ASSERT_EQ(
        NWPD_SearchObject(m_handle, Puid("Phone/Music").c_str(), u"README.TXT", 0, &found, &info),
        0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::u16string(info.wszName), u"readme.txt");
    EXPECT_EQ(info.ulSizeLow, 21u);
    // Still 1 from the search before, so it is cleared to show that a miss does not report a find.
    found = 0;
    EXPECT_EQ(
        NWPD_SearchObject(m_handle, Puid("Phone/Music").c_str(), u"none.txt", 0, &found, &info),
        0x700E);
    EXPECT_EQ(found, 0);
}

TEST_F(PortawrapTest, AReadErrorDuringASearchIsAnErrorNotAMissingName)
{
    Phones().FailReads("phone/Phone/Music/readme.txt", wpd::HR_READ_FAULT);
    std::int32_t found = 0;
    DeviceFileInfo info{};
    // Looks for a different name than the unreadable file's. As that file's name cannot be read,
    // the library cannot say that other.txt is absent; a sync that copies on 0x700E would
    // otherwise add a file that may already be there.
    const DeviceResult result =
        NWPD_SearchObject(m_handle, Puid("Phone/Music").c_str(), u"other.txt", 0, &found, &info);
    EXPECT_NE(result, 0x700E);
    EXPECT_EQ(result, 0x7011);
}

TEST_F(PortawrapTest, TheCurrentDeviceOutlivesAReplacementWhileItIsInUse)
{
    // Many threads search while another replaces the current device: each
    // search works on a device that stays alive until it is done.
    std::atomic<bool> stop{false};
    // The threads use the locals above by reference, so they must be joined before the test
    // returns.
    std::vector<std::thread> searchers;
    std::atomic<int> answers{0};
    for (int i = 0; i < 3; ++i)
    {
        searchers.emplace_back(
            [&]
            {
                while (!stop)
                {
                    std::int32_t found = 0;
                    DeviceFileInfo info{};
                    const DeviceResult r = NWPD_SearchObject(m_handle, Puid("Phone/Music").c_str(),
                                                             u"readme.txt", 0, &found, &info);
                    // A search may fall into the moment of replacement, so an invalid handle or an
                    // unknown object is accepted along with success. Any other code fails the
                    // test.
                    EXPECT_TRUE(r == 0 || r == 0x7007 || r == 0x7019) << r;
                    ++answers;
                }
            });
    }
    for (int i = 0; i < 20; ++i)
    {
        // EXPECT and not ASSERT: an early return would destroy joinable threads, which ends the
        // process through std::terminate.
        EXPECT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("phone").c_str(), 0), 0);
    }
    // The twenty replacements can be over before the searchers have done much, so the test waits
    // for 30 answers, with a limit of 30 seconds on that wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answers < 30 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
    // Must come before the joins, because the searchers loop until they see it.
    stop = true;
    for (auto& t : searchers)
    {
        t.join();
    }
    EXPECT_GE(answers.load(), 30);
}

TEST_F(PortawrapTest, APhoneThatCannotBeOpenedIsCurrentButAnswersNothing)
{
    ASSERT_EQ(NWPD_SetCurrent(m_handle, u"{no such phone}", 0), 0);
    // The content handle is the instance handle itself, even when the device did not open.
    EXPECT_EQ(NWPD_CreateContentHandle(m_handle), m_handle);
    std::int32_t count = 0;
    EXPECT_EQ(NWPD_GetNumOfDrive(m_handle, nullptr, &count), 0x7003);
    WCHAR made[260] = {};
    // Puid gives the id of a folder that exists on the simulated phone, so the failure is due to
    // the unopened device and not to a bad id.
    EXPECT_NE(NWPD_CreateFolder(m_handle, Puid("Card/DCIM").c_str(), u"Camera", made), 0);
    void* scan = nullptr;
    EXPECT_NE(NWPD_StartScan(m_handle, Puid("Card/DCIM").c_str(), nullptr, 4, &scan), 0);
    EXPECT_EQ(NWPD_IsBusy(m_handle), 0);
}

// libmtp on this machine, which has no phone attached.
TEST_F(PortawrapTest, OverLibmtpWithoutPhonesNothingIsListedOrOpened)
{
    // Installed before NWPD_Create, so that the new instance is made over this backend and not
    // over the simulated phone.
    platform::wpd::SetBackend(platform::wpd::MakeMtpBackend());
    std::int32_t code = -1;
    WpdHandle handle = NWPD_Create(&code);
    ASSERT_TRUE(handle);
    EXPECT_EQ(code, 0);
    std::int32_t count = -1;
    ASSERT_EQ(NWPD_GetNum(handle, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(
        NWPD_SetCurrent(
            handle, u"\\\\?\\usb#vid_1a2b&pid_3c4d#x#{6ac27878-a6fa-4155-ba85-f98f491d4f33}", 0),
        0);
    // The choice above was accepted, and only this first real request reports that no device is
    // open.
    EXPECT_EQ(NWPD_GetNumOfDrive(handle, nullptr, &count), 0x7003);
    NWPD_Destroy(handle);
}

TEST_F(PortawrapTest, MassStoragePhonesAreLeftToTheMassStorageLibrary)
{
    // Phone a is left out for its "MSC" protocol. Phone b writes it in lower case and stays, so
    // the match is case-sensitive; c names no protocol and stays too.
    LoadPhone("[phone a]\nserial = A\nprotocol = MSC: 1.0\n[phone b]\nserial = B\nprotocol = "
              "msc: 1.0\n[phone c]\nserial = C\n",
              true);
    std::int32_t count = 0;
    ASSERT_EQ(NWPD_GetNum(m_handle, 0, &count, nullptr), 0);
    ASSERT_EQ(count, 2);
    std::vector<std::u16string> serials;
    for (std::int32_t i = 0; i < count; ++i)
    {
        DeviceInfo info{};
        ASSERT_EQ(NWPD_GetDeviceByIndex(m_handle, i, &info), 0);
        serials.push_back(info.wszSerialNumber);
    }
    // Sorted so that the test does not depend on the order of listing.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::u16string>{u"B", u"C"}));
}

TEST_F(PortawrapTest, OpeningAPhoneFindsItsAlbumsAndMakesTheirFolder)
{
    // Albums exists only on the second storage T. Choosing the phone must make one on S all the
    // same, because the folder is looked for on the first storage.
    LoadPhone("[phone p]\n[storage p/S]\n[storage p/T]\n[folder p/T/Albums]\n"
              "[album p/T/Albums/Other.alb]\nthumbnail = 10\n",
              true);
    ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0), 0);
    EXPECT_TRUE(Phones().ObjectId("p/S/Albums")); // on the first storage only

    // Three objects lie in the same folder, but only Mine becomes known by name. Loud has an
    // upper-case extension and a format line of its own; Plain is a file entry and not an album.
    LoadPhone("[phone q]\n[storage q/S]\n[folder q/S/Albums]\n[album q/S/Albums/Mine.alb]\n"
              "thumbnail = 10\n[album q/S/Albums/Loud.ALB]\nformat = ba03\nthumbnail = 10\n"
              "[file q/S/Albums/Plain.alb]\nformat = 3009\nthumbnail = 10\n",
              true);
    ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("q").c_str(), 0), 0);
    for (const auto& [name, result] : {std::pair<const char16_t*, DeviceResult>{u"Mine", 0},
                                       {u"Loud", 0x7004},
                                       {u"Plain", 0x7004}})
    {
        void* stream = nullptr;
        EXPECT_EQ(NWPD_StreamCreateEx(m_handle, name, &stream, nullptr, 5), result)
            << std::u16string(name).size();
        // A refused name leaves the stream null, so only the opened one is destroyed.
        if (stream)
        {
            EXPECT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
        }
    }
}

TEST_F(PortawrapTest, APhoneThatServesOneSessionStaysListedAndCanBeChosenAgain)
{
    // As over libmtp, where the open session holds the phone's USB interface.
    LoadPhone("[phone p]\nexclusive = 1\nserial = P\nfirmware = P7\n[storage p/S]\n", true);
    // The second pass chooses the phone while the session from the first is still held. That
    // session has to end before the new one can open.
    for (int choice = 0; choice < 2; ++choice)
    {
        ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0), 0);
        std::int32_t count = 0;
        // This is the proof that the phone opened, since NWPD_SetCurrent returns 0 even for one
        // that did not.
        ASSERT_EQ(NWPD_GetNumOfDrive(m_handle, nullptr, &count), 0) << choice;
        EXPECT_EQ(count, 1);
        ASSERT_EQ(NWPD_GetNum(m_handle, 0, &count, nullptr), 0);
        ASSERT_EQ(count, 1) << choice;
        DeviceInfo info{};
        // The record must still carry serial and firmware while the phone's single session is in
        // use.
        ASSERT_EQ(NWPD_GetDeviceByIndex(m_handle, 0, &info), 0);
        EXPECT_EQ(std::u16string(info.wszSerialNumber), u"P");
        EXPECT_EQ(std::u16string(info.wszSoftwareVersion), u"P7");
    }
}
} // namespace

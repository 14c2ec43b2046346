/*
 * Checks through the facade's function table that a call reaches the right kind of device and that
 * its answer has the form of that kind. A test opens a session, fixes the kind by setting a
 * current device or by writing property 8, and then calls with that kind's names. On mass storage
 * the names are drive paths, and effects are checked on disk below m_volumeFolder. On a portable
 * device they are persistent ids, looked up in the simulated phone behind m_phones. Several tests
 * switch kind half way, so later steps depend on the last Open helper called.
 */
#include "lib/device/facade/tests/facade_fixture.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/values.h"

#include <algorithm>
#include <cstring>

namespace
{
// Adds the two starting states the tests need, a mass storage phone with a work drive and a
// portable one, and the helpers that name an object in each world. A failed ASSERT inside a helper
// only leaves that helper; the test body goes on after it.
class Routing : public FacadeTest
{
protected:
    // The order matters: SetCurrent makes the kind mass storage, and only then is property 5 given
    // the drive, because a drive id set while the kind is portable is ignored. The work drive
    // taken from it is what the path forms 2 and 4 build on. The Music folder is made directly on
    // disk, so tests can create files in it at once.
    void OpenMassStorage()
    {
        Open();
        DeviceInfo device = MassStorageRecord();
        ASSERT_EQ(api.NDevice_SetCurrent(m_session, &device, 0), 0);
        DriveInfo drive{};
        Put(drive.wszDriveId, m_drive);
        ASSERT_EQ(api.NDevice_SetProperty(m_session, nullptr, 5, &drive, 0), 0);
        std::filesystem::create_directories(m_volumeFolder + "/Music");
    }
    // No drive is set here: objects are reached by persistent id, not by a path below a drive.
    void OpenPortable()
    {
        Open();
        DeviceInfo device = PortableRecord();
        ASSERT_EQ(api.NDevice_SetCurrent(m_session, &device, 0), 0);
    }
    std::u16string OnPhone(std::u16string_view relative) const
    {
        return m_drive + std::u16string(relative);
    }
    // The path starts at the storage, as in "Phone/Music"; the leading "phone/" picks the
    // simulated phone. The result is dereferenced unchecked, so the object must exist when this is
    // called. Tests that rename or create something therefore take the id before or after that
    // step, as needed.
    std::u16string Puid(const std::string& path)
    {
        return *m_phones->PersistentId("phone/" + path);
    }
};

// Create and rename calls must write the full new path into the caller's buffer, with exactly one
// separator between folder and name whether or not the folder came with its own.
TEST_F(Routing, MassStoragePathsAreRebuiltByTheFacade)
{
    OpenMassStorage();
    // The rows run in order and build on each other: the third creates the a.mp3 that the fourth
    // renames, and the first creates the Rock folder that the fifth renames. Moving or dropping a
    // row breaks a later one.
    struct Case
    {
        const char* what;
        std::function<DeviceResult(WCHAR*)> call;
        std::u16string expected;
    } cases[] = {
        {"folder below a parent with a separator",
         [&](WCHAR* out)
         { return api.NDevice_CreateFolder(m_session, OnPhone(u"Music\\").c_str(), u"Rock", out); },
         OnPhone(u"Music\\Rock")},
        {"folder below a parent without one",
         [&](WCHAR* out)
         { return api.NDevice_CreateFolder(m_session, OnPhone(u"Music").c_str(), u"Jazz", out); },
         OnPhone(u"Music\\Jazz")},
        {"file",
         [&](WCHAR* out)
         { return api.NDevice_CreateFile(m_session, OnPhone(u"Music").c_str(), u"a.mp3", out); },
         OnPhone(u"Music\\a.mp3")},
        {"renamed file",
         [&](WCHAR* out) {
             return api.NDevice_RenameFile(m_session, OnPhone(u"Music\\a.mp3").c_str(), u"b.mp3",
                                           out);
         },
         OnPhone(u"Music\\b.mp3")},
        {"renamed folder",
         [&](WCHAR* out) {
             return api.NDevice_RenameFolder(m_session, OnPhone(u"Music\\Rock").c_str(), u"Pop",
                                             out);
         },
         OnPhone(u"Music\\Pop")},
    };
    for (const Case& c : cases)
    {
        // A fresh zeroed buffer for each row, so a path left by the row before cannot pass as this
        // one's answer.
        WCHAR out[260] = {};
        EXPECT_EQ(c.call(out), 0) << c.what;
        EXPECT_EQ(Text(out), c.expected) << c.what;
    }
    // The returned text alone would not show that anything happened, so the final names are also
    // looked for on disk.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_volumeFolder + "/Music/b.mp3"));
    EXPECT_TRUE(std::filesystem::is_directory(m_volumeFolder + "/Music/Pop"));

    // A copy's target path is given even when the copy fails.
    const std::u16string missing = platform::base::Utf8ToUtf16(Root()) + u"/pc/song.mp3";
    WCHAR out[260] = {};
    // The pc folder is not created in this test, so the source cannot be opened. The target is
    // still the folder, a separator and the part of the source after its last slash, here
    // song.mp3.
    EXPECT_NE(api.NDevice_CopyFile(m_session, missing.c_str(), OnPhone(u"Music").c_str(),
                                   DA_DIRECTION_PC_TO_DEVICE, out),
              0);
    EXPECT_EQ(Text(out), OnPhone(u"Music\\song.mp3"));
}

// Covers three calls that join or split paths. Each must answer DA_E_TOOLONG with an empty result
// when the text does not fit 260 characters including the terminating null.
TEST_F(Routing, APathTooLongForItsBufferIsRefusedNotCut)
{
    OpenMassStorage();
    const std::string pc = Root() + "/pc";
    std::filesystem::create_directories(pc);
    // The source is real, so the length of the target is the only reason left for the copy to
    // fail.
    std::ofstream(pc + "/song.mp3") << "song";
    // The folder and the name make 266 characters: cut to 259, the copy
    // would go to "...\\so".
    const std::u16string folder = std::u16string(248, u'f');
    // Starts with a visible character: finding the buffer empty afterwards proves that the call
    // cleared it, not merely that it left it alone.
    WCHAR out[260] = {u'x'};
    EXPECT_EQ(api.NDevice_CopyFile(m_session, platform::base::Utf8ToUtf16(pc + "/song.mp3").c_str(),
                                   OnPhone(u"Music\\" + folder).c_str(), DA_DIRECTION_PC_TO_DEVICE,
                                   out),
              DA_E_TOOLONG);
    EXPECT_EQ(Text(out), u"");
    // The refusal has to come before any work on the device, so not even the target folder may
    // appear.
    EXPECT_FALSE(std::filesystem::exists(m_volumeFolder + "/Music/" + std::string(248, 'f')));

    // Neither part is too long alone. With a three-character drive the base has 3 + 6 + 200 = 209
    // characters; a separator and 100 more make 310, above the limit of 259.
    FolderPathRequest request{};
    Put(request.wszBaseFolder, OnPhone(u"Music\\" + std::u16string(200, u'b')));
    Put(request.wszRelativePath, std::u16string(100, u'r'));
    // Form 4 reads its input from the request and writes wszResult in the same structure, which is
    // why the path argument may be null.
    EXPECT_EQ(api.NDevice_GetFileProperty(m_session, nullptr, 4, &request), DA_E_TOOLONG);
    EXPECT_EQ(Text(request.wszResult), u"");

    // The folder of a file whose folder alone does not fit.
    const std::u16string deep = OnPhone(u"Music\\" + std::u16string(300, u'd') + u"\\a.mp3");
    WCHAR parent[260] = {u'x'};
    EXPECT_EQ(api.NDevice_GetFileProperty(m_session, deep.c_str(), 1, parent), DA_E_TOOLONG);
    EXPECT_EQ(Text(parent), u"");
}

// On a portable device the out buffers carry persistent ids instead of paths, and an id stays with
// its object when the name changes.
TEST_F(Routing, PortableDevicesNameObjectsByTheirIds)
{
    OpenPortable();
    // Taken before the rename, since the old path no longer leads to the object afterwards. The
    // rename must hand back this same id, while the new name is found under the new path.
    const std::u16string song = Puid("Phone/Music/Artist/one.mp3");
    WCHAR out[260] = {};
    ASSERT_EQ(api.NDevice_RenameFile(m_session, song.c_str(), u"uno.mp3", out), 0);
    EXPECT_EQ(Text(out), song);
    EXPECT_TRUE(m_phones->PersistentId("phone/Phone/Music/Artist/uno.mp3"));

    WCHAR folder[260] = {};
    ASSERT_EQ(api.NDevice_CreateFolder(m_session, Puid("Phone/Music").c_str(), u"New", folder), 0);
    // The expected id is looked up only after the call, because the folder has none until it
    // exists.
    EXPECT_EQ(Text(folder), *m_phones->PersistentId("phone/Phone/Music/New"));

    DeviceFileInfo info{};
    ASSERT_EQ(api.NDevice_GetFileById(m_session, Puid("Phone/Music/readme.txt").c_str(), &info), 0);
    EXPECT_EQ(Text(info.wszName), u"readme.txt");
    WCHAR path[260] = {};
    ASSERT_EQ(
        api.NDevice_GetFileProperty(m_session, Puid("Phone/Music/readme.txt").c_str(), 0, path), 0);
    // Form 0 gives a text for people here, not an id. Only the file name in it is checked, so the
    // way the rest is written stays open.
    EXPECT_NE(Text(path).find(u"readme.txt"), std::u16string::npos);
}

TEST_F(Routing, TheDrmStateIsReadFromItsOwnField)
{
    OpenPortable();
    // State 0 and state 2 are different answers: a file that lacks the property must not be
    // reported like one that has it and is marked as not protected.
    struct Case
    {
        const char* path;
        std::int32_t state;
    } cases[] = {
        {"Phone/Music/Artist/one.mp3", 0}, // no DRM property
        {"Phone/Music/Artist/two.MP3", 2}, // not protected
    };
    for (const Case& c : cases)
    {
        // Begins at -1, which neither row expects, so a call that succeeds without writing the
        // state is noticed.
        std::int32_t state = -1;
        ASSERT_EQ(api.NDevice_GetFileProperty(m_session, Puid(c.path).c_str(), 5, &state), 0);
        EXPECT_EQ(state, c.state) << c.path;
    }
    OpenMassStorage();
    std::int32_t state = -1;
    // The kind decides before the path does: no file named x was created, yet the answer is that
    // the form is unsupported, not that the file is missing.
    EXPECT_EQ(api.NDevice_GetFileProperty(m_session, OnPhone(u"x").c_str(), 5, &state),
              DA_E_UNSUPPORTED);
}

// Pins what each form number of NDevice_GetFileProperty makes of a path on mass storage, and that
// these are text operations: none of the files named here is created.
TEST_F(Routing, MassStoragePathForms)
{
    OpenMassStorage();
    // The letter and the colon, without the separator. This matches what the session keeps as its
    // work drive, which is the drive id without its last character.
    const std::u16string workDrive = m_drive.substr(0, 2);
    // Form 0 drops the drive, so E:\Music\a.mp3 becomes \Music\a.mp3, but a bare "E:" comes back
    // whole. Form 1 gives the parent folder without a closing separator. Form 2 puts the work
    // drive in front, so an empty path yields just the drive. Form 3 gives the same as form 0 for
    // a full path.
    struct Case
    {
        std::u16string path;
        std::int32_t type;
        std::u16string expected;
    } cases[] = {
        {OnPhone(u"Music\\a.mp3"), 0, u"\\Music\\a.mp3"},
        {u"E:", 0, u"E:"},
        {OnPhone(u"Music\\a.mp3"), 1, OnPhone(u"Music")},
        {u"\\Music\\a.mp3", 2, workDrive + u"\\Music\\a.mp3"},
        {u"", 2, workDrive},
        {OnPhone(u"Music\\a.mp3"), 3, u"\\Music\\a.mp3"},
    };
    for (const Case& c : cases)
    {
        WCHAR out[260] = {};
        EXPECT_EQ(api.NDevice_GetFileProperty(m_session, c.path.c_str(), c.type, out), 0)
            << c.type << " " << platform::base::Utf16ToUtf8(c.path);
        EXPECT_EQ(Text(out), c.expected) << c.type << " " << platform::base::Utf16ToUtf8(c.path);
    }

    // The flag chooses the base: 1 takes the work drive and needs no wszBaseFolder, 0 takes
    // wszBaseFolder. Either way one separator is put between base and relative path. The request
    // is used twice, and the second result has to replace the first.
    FolderPathRequest request{};
    request.bRelativeToWorkDrive = 1;
    Put(request.wszRelativePath, u"Music\\Rock");
    ASSERT_EQ(api.NDevice_GetFileProperty(m_session, nullptr, 4, &request), 0);
    EXPECT_EQ(Text(request.wszResult), workDrive + u"\\Music\\Rock");
    request.bRelativeToWorkDrive = 0;
    Put(request.wszBaseFolder, u"F:\\Base");
    ASSERT_EQ(api.NDevice_GetFileProperty(m_session, nullptr, 4, &request), 0);
    EXPECT_EQ(Text(request.wszResult), u"F:\\Base\\Music\\Rock");

    WCHAR out[260] = {};
    // An unknown form, a missing path and a missing output are refused alike. A null path is an
    // error for form 0 although form 4 accepts it.
    EXPECT_EQ(api.NDevice_GetFileProperty(m_session, u"x", 6, out), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_GetFileProperty(m_session, nullptr, 0, out), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_GetFileProperty(m_session, u"x", 0, nullptr), DA_E_INVALIDARG);
}

// Runs the same stream and scan calls against both kinds. The file written in the first half is
// also what the first scan has to find.
TEST_F(Routing, StreamsAndScansGoToTheLibraryOfTheKind)
{
    OpenMassStorage();
    void* stream = nullptr;
    // The third argument is optional and left null here; the portable half below passes a variable
    // for it.
    ASSERT_EQ(api.NDevice_StreamCreate(m_session, OnPhone(u"Music\\s.bin").c_str(), nullptr, 2, 0,
                                       &stream),
              0);
    std::uint32_t count = 0;
    EXPECT_EQ(api.NDevice_Write(m_session, stream, "hello world", 11, &count), 0);
    EXPECT_EQ(count, 11u);
    std::int64_t position = -1;
    // Offset 6 in "hello world" is the w, so the five bytes read next must be "world". This shows
    // that reading starts at the position Seek reported.
    EXPECT_EQ(api.NDevice_Seek(m_session, stream, 6, 0, 0, &position), 0);
    EXPECT_EQ(position, 6);
    char buffer[8] = {};
    EXPECT_EQ(api.NDevice_Read(m_session, stream, 0, buffer, 5, &count), 0);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(api.NDevice_StreamDestory(m_session, stream), 0);

    void* scan = nullptr;
    ASSERT_EQ(api.NDevice_StartScan(m_session, OnPhone(u"Music").c_str(), nullptr, 4, &scan), 0);
    std::vector<std::u16string> names;
    DeviceFileInfo info{};
    // A scan signals its end by a result other than 0. The handle stays open after that and still
    // has to be given to NDevice_EndScan.
    while (api.NDevice_ScanNext(m_session, scan, &info) == 0)
    {
        names.push_back(info.wszName);
    }
    EXPECT_EQ(names, std::vector<std::u16string>{u"s.bin"});
    EXPECT_EQ(api.NDevice_EndScan(m_session, scan), 0);
    // The extended form exists only for portable devices. The same call on a portable file
    // succeeds further down.
    EXPECT_EQ(api.NDevice_StreamCreateEx(m_session, OnPhone(u"Music\\s.bin").c_str(), nullptr, 0, 0,
                                         1, &stream),
              DA_E_UNSUPPORTED);

    OpenPortable();
    ASSERT_EQ(api.NDevice_StartScan(m_session, Puid("Phone/Music").c_str(), nullptr, 4, &scan), 0);
    names.clear();
    while (api.NDevice_ScanNext(m_session, scan, &info) == 0)
    {
        names.push_back(info.wszName);
    }
    // Sorted because the order in which a device lists its objects is not part of what is checked.
    // The files inside Artist do not appear, so the scan stays on one level.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Artist", u"readme.txt"}));
    EXPECT_EQ(api.NDevice_EndScan(m_session, scan), 0);
    ASSERT_EQ(api.NDevice_StreamCreateEx(m_session, Puid("Phone/Music/readme.txt").c_str(), nullptr,
                                         0, 0, 1, &stream),
              0);
    EXPECT_EQ(api.NDevice_StreamDestory(m_session, stream), 0);
    std::uint32_t optimal = 0;
    ASSERT_EQ(api.NDevice_StreamCreate(m_session, Puid("Phone/Music/readme.txt").c_str(), &optimal,
                                       0, 0, &stream),
              0);
    char text[6] = {};
    // Asks for five bytes although the file may be longer. The text is built from count, so a
    // short read would show as a mismatch.
    EXPECT_EQ(api.NDevice_Read(m_session, stream, 0, text, 5, &count), 0);
    EXPECT_EQ(std::string(text, count), "notes");
    EXPECT_EQ(api.NDevice_StreamDestory(m_session, stream), 0);
}

// No device is set, so the codes must come from the argument checks alone. The expected codes are
// not uniform: a null name gives DA_E_INVALIDARG from CreateFolder but DA_E_HANDLE from
// CreateFile, and the two renames differ the same way. Callers may tell these apart, so unifying
// them would change behaviour.
TEST_F(Routing, ArgumentsAreCheckedBeforeAnyRouting)
{
    Open();
    // Shared by the lambdas below through capture by reference. They are valid on purpose, so that
    // a row fails for its null argument and not for another one.
    WCHAR out[260] = {};
    void* handle = nullptr;
    DeviceFileInfo info{};
    WpdPropertyRequest request{};
    struct Case
    {
        const char* what;
        std::function<DeviceResult()> call;
        DeviceResult expected;
    } cases[] = {
        {"CreateFolder", [&] { return api.NDevice_CreateFolder(m_session, u"E:\\", nullptr, out); },
         DA_E_INVALIDARG},
        {"CreateFile", [&] { return api.NDevice_CreateFile(m_session, u"E:\\", nullptr, out); },
         DA_E_HANDLE},
        {"RenameFile", [&] { return api.NDevice_RenameFile(m_session, nullptr, u"b", out); },
         DA_E_HANDLE},
        {"RenameFolder", [&] { return api.NDevice_RenameFolder(m_session, nullptr, u"b", out); },
         DA_E_INVALIDARG},
        {"DeleteFile", [&] { return api.NDevice_DeleteFile(nullptr, u"x"); }, DA_E_INVALIDARG},
        {"CopyFile", [&] { return api.NDevice_CopyFile(m_session, u"x", nullptr, 2, out); },
         DA_E_INVALIDARG},
        {"StreamCreate",
         [&] { return api.NDevice_StreamCreate(m_session, u"x", nullptr, 0, 0, nullptr); },
         DA_E_INVALIDARG},
        {"Read", [&] { return api.NDevice_Read(m_session, nullptr, 0, out, 4, nullptr); },
         DA_E_INVALIDARG},
        {"StartScan",
         [&] { return api.NDevice_StartScan(m_session, nullptr, nullptr, 4, &handle); },
         DA_E_INVALIDARG},
        {"SearchObject",
         [&] { return api.NDevice_SearchObject(m_session, u"E:\\", nullptr, 4, 0, &info); },
         DA_E_INVALIDARG},
        {"GetFileById", [&] { return api.NDevice_GetFileById(m_session, nullptr, &info); },
         DA_E_INVALIDARG},
        {"IsBusy", [&] { return api.NDevice_IsBusy(nullptr, 0); }, DA_E_INVALIDARG},
        {"GetMetadata", [&] { return api.NDevice_GetMetadata(m_session, u"x", nullptr, 1); },
         DA_E_INVALIDARG},
        {"SetMetadata", [&] { return api.NDevice_SetMetadata(m_session, nullptr, &request, 1); },
         DA_E_INVALIDARG},
        {"FreeSpace",
         [&] {
             return api.NDevice_GetDriveFreeSpace(m_session, nullptr, u"E:\\", nullptr, nullptr, 0);
         },
         DA_E_HANDLE},
        {"Eject", [&] { return api.NDevice_EjectDevice(m_session, u"MSC:E:\\", nullptr, 0); },
         DA_E_HANDLE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.call(), c.expected) << c.what;
    }
}

// The kind is written directly, without a device, to see how each operation answers when the kind
// has no library for it. Network gets the same codes as 9, a number that is no kind here, whereas
// a modem is answered with DA_E_UNSUPPORTED throughout the table.
TEST_F(Routing, KindsThatCannotDoAnOperationSaySo)
{
    Open();
    struct Case
    {
        std::int32_t kind;
        DeviceResult deleteFile;
        DeviceResult isBusy;
        DeviceResult metadata;
        DeviceResult eject;
    } cases[] = {
        {DA_KIND_MASS_STORAGE, DA_E_FAILED, 0, DA_E_UNSUPPORTED, 0}, // a gone drive is ejected
        {DA_KIND_MODEM, DA_E_UNSUPPORTED, DA_E_UNSUPPORTED, DA_E_UNSUPPORTED, DA_E_UNSUPPORTED},
        {DA_KIND_NETWORK, DA_E_INVALIDARG, DA_E_UNSUPPORTED, DA_E_INVALIDARG, DA_E_UNSUPPORTED},
        {9, DA_E_INVALIDARG, DA_E_UNSUPPORTED, DA_E_INVALIDARG, DA_E_UNSUPPORTED},
    };
    WpdPropertyRequest request{};
    for (const Case& c : cases)
    {
        // Property 8 takes any of these numbers, even 9, and reports success; the refusal comes
        // only from the operations that follow.
        ASSERT_EQ(api.NDevice_SetProperty(m_session, nullptr, 8, &c.kind, 0), 0);
        EXPECT_EQ(api.NDevice_DeleteFile(m_session, OnPhone(u"none.mp3").c_str()), c.deleteFile)
            << c.kind;
        EXPECT_EQ(api.NDevice_IsBusy(m_session, 0), c.isBusy) << c.kind;
        EXPECT_EQ(api.NDevice_GetMetadata(m_session, u"x", &request, 1), c.metadata) << c.kind;
        // Outside the table because the answer is the same for all four kinds listed.
        EXPECT_EQ(api.NDevice_PLADelete(m_session, u"x"), DA_E_INVALIDARG) << c.kind;
        EXPECT_EQ(api.NDevice_EjectDevice(m_session, u"MSC:Q:\\", u"Q:\\", 0), c.eject) << c.kind;
    }
}

// A monitor is made, started, stopped and destroyed for both kinds. What differs is the integer
// argument of Create: 0 for mass storage, the address of a MonitorRequest for a portable device.
TEST_F(Routing, FolderMonitorsOfAMassStoragePhoneAreDeskwards)
{
    OpenMassStorage();
    // Captures nothing, so the unary plus below can turn it into a plain function pointer. That
    // step is needed because a lambda object itself cannot be cast to void*.
    auto callback = [](void*, LONG, LONG, const DirectoryChangeRecord*, LONG) -> LONG { return 0; };
    void* monitor =
        api.NDeviceMonitor_Create(m_session, 0, reinterpret_cast<void*>(+callback), this);
    ASSERT_TRUE(monitor);
    // Stopping a monitor that was not started yet counts as success.
    EXPECT_EQ(api.NDeviceMonitor_Stop(m_session, monitor, 0), 0);
    EXPECT_EQ(api.NDeviceMonitor_Start(m_session, monitor, 0), 0);
    // With a live session a null monitor is an error. A session that is no longer valid gets 0
    // from the same call, as the session tests show.
    EXPECT_EQ(api.NDeviceMonitor_Start(m_session, nullptr, 0), static_cast<LONG>(0x80004003));
    api.NDeviceMonitor_Destroy(m_session, monitor);

    OpenPortable();
    MonitorRequest request{};
    Put(request.wszBaseFolder, u"phone");
    Put(request.wszRelativePath, u"/Music/");
    // The address travels as an integer, so the compiler cannot check its type: the kind of the
    // session alone decides how the value is read.
    void* id = api.NDeviceMonitor_Create(m_session, reinterpret_cast<std::intptr_t>(&request),
                                         reinterpret_cast<void*>(+callback), this);
    ASSERT_TRUE(id);
    EXPECT_EQ(api.NDeviceMonitor_Start(m_session, id, 0), 0);
    EXPECT_EQ(api.NDeviceMonitor_Stop(m_session, id, 0), 0);
    api.NDeviceMonitor_Destroy(m_session, id);
    EXPECT_FALSE(api.NDeviceMonitor_Create(nullptr, 0, nullptr, nullptr));
    const std::int32_t modem = DA_KIND_MODEM;
    api.NDevice_SetProperty(m_session, nullptr, 8, &modem, 0);
    // The same request that worked a moment ago gives no monitor once the kind is modem.
    EXPECT_FALSE(api.NDeviceMonitor_Create(m_session, reinterpret_cast<std::intptr_t>(&request),
                                           reinterpret_cast<void*>(+callback), this));
}

// Follows one playlist through its life, then reads metadata and paths, and finally shows that
// mass storage refuses playlists. The id that PLACreate writes into puid is what the later
// playlist calls use.
TEST_F(Routing, PlaylistsAndMetadataAreThePortableDevicesOwn)
{
    OpenPortable();
    WCHAR puid[260] = {};
    ASSERT_EQ(api.NDevice_PLACreate(m_session, u"Run", 1, puid), 0);
    WCHAR name[260] = {};
    ASSERT_EQ(api.NDevice_PLAGetName(m_session, puid, name), 0);
    EXPECT_EQ(Text(name), u"Run");
    const std::u16string song = Puid("Phone/Music/Artist/one.mp3");
    // Holds pointers into song, which must therefore stay alive and unchanged until the call
    // returns.
    const WCHAR* items[] = {song.c_str()};
    ASSERT_EQ(api.NDevice_PLAReplaceItems(m_session, puid, items, 1), 0);
    std::int32_t count = 0;
    ASSERT_EQ(api.NDevice_PLAGetItemCount(m_session, puid, &count), 0);
    EXPECT_EQ(count, 1);
    void* enumeration = nullptr;
    ASSERT_EQ(api.NDevice_PLAEnumBegin(m_session, 1, &enumeration), 0);
    WCHAR listed[260] = {}, listedName[260] = {};
    std::int32_t type = 0;
    std::vector<std::u16string> names;
    while (api.NDevice_PLAEnumNext(m_session, enumeration, listed, listedName, &type) == 0)
    {
        names.push_back(listedName);
    }
    // Looks for the new playlist among the names instead of comparing the whole list, so others on
    // the phone do no harm.
    EXPECT_NE(std::find(names.begin(), names.end(), u"Run"), names.end());
    EXPECT_EQ(api.NDevice_PLAEnumEnd(m_session, enumeration), 0);
    EXPECT_EQ(api.NDevice_PLADelete(m_session, puid), 0);

    // The caller fills in the key and the call fills in the value. The type has to be checked
    // before pwszVal is read, because the value is a union. The string then belongs to the caller,
    // who releases it with PropVariantClear.
    WpdPropertyRequest get[1] = {};
    get[0].key = platform::wpd::WPD_MUSIC_ALBUM;
    ASSERT_EQ(api.NDevice_GetMetadata(m_session, song.c_str(), get, 1), 0);
    ASSERT_EQ(get[0].value.vt, PVT_LPWSTR);
    EXPECT_EQ(Text(get[0].value.pwszVal), u"First Album");
    platform::wpd::PropVariantClear(&get[0].value);

    WCHAR parent[260] = {};
    ASSERT_EQ(api.NDevice_GetFileProperty(m_session, song.c_str(), 1, parent), 0);
    // The same form 1 that gives a folder path on mass storage gives the parent's persistent id
    // here.
    EXPECT_EQ(Text(parent), Puid("Phone/Music/Artist"));
    FolderPathRequest request{};
    request.bRelativeToWorkDrive = 1;
    // Written with a backslash like a drive path, yet answered with the id of the object
    // Music/Live in the storage Phone.
    Put(request.wszRelativePath, u"Music\\Live");
    ASSERT_EQ(api.NDevice_GetFileProperty(m_session, nullptr, 4, &request), 0);
    EXPECT_EQ(Text(request.wszResult), Puid("Phone/Music/Live"));

    OpenMassStorage();
    EXPECT_EQ(api.NDevice_PLACreate(m_session, u"Run", 1, puid), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_PLAGetItemCount(nullptr, puid, &count), DA_E_INVALIDARG);
}

// What a worker session's callback was told.
struct Outcomes
{
    // Guards events, so that the callback may arrive on another thread than the test's.
    std::mutex lock;
    std::vector<std::int32_t> events;
    // Static, so that it converts to the plain function pointer CreateSession takes. The object
    // comes back through userData and must therefore outlive the worker session.
    static std::int64_t Callback(void* userData, std::int32_t event, std::int64_t, std::int64_t)
    {
        auto* self = static_cast<Outcomes*>(userData);
        std::lock_guard guard(self->lock);
        self->events.push_back(event);
        return 0;
    }
};

// Starts from a zeroed item, so fields not named here are 0. A failure kind other than 0 marks the
// item as one that cannot be copied.
TransferItemHead Item(std::int32_t direction, std::u16string_view source,
                      std::u16string_view folder, std::int32_t failure = 0)
{
    TransferItemHead item{};
    item.lFailureKind = failure;
    item.lDirection = direction;
    Put(item.wszSourcePath, source);
    Put(item.wszTargetFolder, folder);
    return item;
}

// RunThread answers 1 for a copied item and 0 for a failed one, whether the mass storage or the
// portable library does the work. The copy is finished when it returns, since the file is looked
// for right afterwards.
TEST_F(Routing, RunThreadAnswersOneMeaningWhicheverLibraryCopies)
{
    const std::string pcFolder = Root() + "/pc";
    std::filesystem::create_directories(pcFolder);
    std::ofstream(pcFolder + "/song.mp3") << "music";
    const std::u16string pcSong = platform::base::Utf8ToUtf16(pcFolder + "/song.mp3");
    const std::u16string pcMissing = platform::base::Utf8ToUtf16(pcFolder + "/missing.mp3");

    OpenMassStorage();
    Outcomes massOutcomes;
    void* mass = api.CreateSession(&m_session, &Outcomes::Callback, &massOutcomes);
    ASSERT_TRUE(mass);
    const std::u16string music = OnPhone(u"Music");
    const TransferItemHead copied = Item(DA_DIRECTION_PC_TO_DEVICE, pcSong, music);
    const TransferItemHead missing = Item(DA_DIRECTION_PC_TO_DEVICE, pcMissing, music);
    // The same source and folder as the item that succeeds, so only the failure kind can be the
    // reason for the 0.
    const TransferItemHead protectedItem = Item(DA_DIRECTION_PC_TO_DEVICE, pcSong, music, 3);
    EXPECT_EQ(api.RunThread(mass, &copied), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_volumeFolder + "/Music/song.mp3"));
    EXPECT_EQ(api.RunThread(mass, &missing), 0);
    EXPECT_EQ(api.RunThread(mass, &protectedItem), 0);
    // Cancelling with nothing running still answers 1, and it does not spoil the worker: the same
    // one copies again below.
    EXPECT_EQ(api.CancelSession(mass), 1);

    // The worker stays with mass storage after the session turned portable.
    DeviceInfo portable = PortableRecord();
    ASSERT_EQ(api.NDevice_SetCurrent(m_session, &portable, 0), 0);
    // The first copy is removed, or the check after the second run would pass without a new one.
    std::filesystem::remove(m_volumeFolder + "/Music/song.mp3");
    EXPECT_EQ(api.RunThread(mass, &copied), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_volumeFolder + "/Music/song.mp3"));
    api.DestroySession(mass);

    Outcomes wpdOutcomes;
    // Created after the switch, so this worker belongs to the portable library and takes a
    // persistent id as its target folder.
    void* wpd = api.CreateSession(&m_session, &Outcomes::Callback, &wpdOutcomes);
    ASSERT_TRUE(wpd);
    const std::u16string deviceMusic = Puid("Phone/Music");
    const TransferItemHead up = Item(DA_DIRECTION_PC_TO_DEVICE, pcSong, deviceMusic);
    const TransferItemHead upMissing = Item(DA_DIRECTION_PC_TO_DEVICE, pcMissing, deviceMusic);
    EXPECT_EQ(api.RunThread(wpd, &up), 1);
    EXPECT_TRUE(m_phones->PersistentId("phone/Phone/Music/song.mp3"));
    EXPECT_EQ(api.RunThread(wpd, &upMissing), 0);
    EXPECT_EQ(api.CancelSession(wpd), 1);
    api.DestroySession(wpd);

    // Null handles give 0 or nothing at all. CreateSession takes the address of a session handle,
    // so both a null address and the address of a null handle must be refused.
    EXPECT_EQ(api.RunThread(nullptr, &copied), 0);
    EXPECT_EQ(api.CancelSession(nullptr), 0);
    api.DestroySession(nullptr);
    EXPECT_FALSE(api.CreateSession(nullptr, &Outcomes::Callback, nullptr));
    DeviceSession none = nullptr;
    EXPECT_FALSE(api.CreateSession(&none, &Outcomes::Callback, nullptr));
}

// All answers here are 0: no copy has run, the session pointer or the handle behind it is null, or
// the kind has no library that measures speed.
TEST_F(Routing, SpeedsComeFromTheLibraryOfTheKind)
{
    OpenMassStorage();
    EXPECT_EQ(api.GetSpeed(4, &m_session), 0u);
    EXPECT_EQ(api.GetSpeed(2, nullptr), 0u);
    DeviceSession none = nullptr;
    EXPECT_EQ(api.GetSpeed(2, &none), 0u);
    const std::int32_t modem = DA_KIND_MODEM;
    api.NDevice_SetProperty(m_session, nullptr, 8, &modem, 0);
    EXPECT_EQ(api.GetSpeed(2, &m_session), 0u);
}
} // namespace

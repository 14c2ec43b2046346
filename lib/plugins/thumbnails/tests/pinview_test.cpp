// The thumbnail library as its callers use it: a manager made by
// NPinview_Create over the real file plug-ins, the framework's thumbnail
// service and Snapwright, asked for thumbnails of media files that ffmpeg
// and the metadata tests' fixtures make. Cache files are checked with
// ImageMagick's identify and the database with the sqlite3 shell.

#include "lib/plugins/thumbnails/NPinview.h"
#include "outside/HalMetaData/HalDocuments.h"
#include "outside/HalMetaData/HalThumbnails.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/device/simulated_phone.h"
#include "testing/media/media_fixtures.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"

#include <QColor>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using corvana::testing::CopyMedia;
using corvana::testing::Run;
using corvana::testing::Sqlite;

// One program folder for the whole run, holding the recording logging
// library (the logging client loads it once per process), and one simulated
// phone (the device plug-in keeps its sessions with a phone for the
// process, as with a real one).
class RunEnvironment : public ::testing::Environment
{
public:
    // Runs before the first test, so the recording logger lies in the program folder before
    // anything loads the logging library. TakeLog later finds the same library under the name
    // "Ledgerline.dll".
    void SetUp() override
    {
        m_root = std::make_unique<corvana::testing::ScopedRoot>(true);
        std::filesystem::copy_file(std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                                       "pinview_fake_ledgerline" / "Ledgerline.so",
                                   m_root->ProgramFolder() / "Ledgerline.so");
        // The document plug-in is taken from the program folder only.
        std::filesystem::copy_file(platform::module::GetModuleFileName(nullptr).parent_path() /
                                       "Pagelatch.so",
                                   m_root->ProgramFolder() / "Pagelatch.so");
    }
    void TearDown() override
    {
        // The order matters: the device layer lets go of the simulated phones before they are
        // destroyed, and the root goes last because the phones keep their data in a folder below
        // it.
        platform::wpd::SetBackend(nullptr);
        m_phones.reset();
        m_root.reset();
    }

    // Loads the phones at the first call, so a run that picks only PC tests never reads the
    // fixture. It needs the root that SetUp makes, so it must not be called while globals are
    // being initialised.
    platform::wpd::SimulatedBackend& Phones()
    {
        if (m_phones == nullptr)
        {
            m_phones = corvana::testing::LoadPhones("phone_mtp.fixture",
                                                    (m_root->Root() / "phone-data").string());
        }
        return *m_phones;
    }

private:
    std::unique_ptr<corvana::testing::ScopedRoot> m_root;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
};

// Registered while globals are initialised, which is before the tests run. GoogleTest owns the
// environment and deletes it, so this pointer is only for reaching the phones and must not be
// deleted here.
RunEnvironment* const g_environment =
    static_cast<RunEnvironment*>(::testing::AddGlobalTestEnvironment(new RunEnvironment));

// A new file on the run's phone, named uniquely (tests repeat); its
// persistent id.
std::u16string AddPhoneFile(const std::string& folder, const std::string& extension,
                            const std::string& content)
{
    // The counter is shared by all folders and extensions, so the names go on as file1.jpg,
    // file2.jpe and so forth. A file the phone refuses fails the test, and a path without a
    // persistent id gives an empty one.
    static int s_nFiles = 0;
    const std::string path =
        "phone/Phone/" + folder + "/file" + std::to_string(++s_nFiles) + extension;
    EXPECT_TRUE(g_environment->Phones().AddFile(path, content));
    return g_environment->Phones().PersistentId(path).value_or(u"");
}

SourceInfo PhoneSource()
{
    SourceInfo source{};
    // Kind 1 marks a portable device, the one kind for which the library builds an "nfile" URI;
    // text1 names the phone by "MTP:" and its device id.
    source.kind = 1;
    platform::base::CopyToBuffer(source.text1, MAX_PATH,
                                 u"MTP:" + g_environment->Phones().DeviceId("phone"));
    return source;
}

// Taking the lines empties the record, so tests call this twice: once before a step to drop older
// lines, and once after it to read what that step wrote.
std::vector<std::string> TakeLog()
{
    using Take = void (*)(std::vector<std::u16string>*);
    // Looked up once and kept, as the library stays loaded for the process. Should the export not
    // be found, callers see an empty log.
    static const auto take = platform::module::GetProc<Take>(
        platform::module::LoadLibrary(u"Ledgerline.dll"), "FakeLedgerline_Take");
    std::vector<std::string> lines;
    if (take != nullptr)
    {
        std::vector<std::u16string> taken;
        take(&taken);
        for (const std::u16string& line : taken)
        {
            lines.push_back(platform::base::Utf16ToUtf8(line));
        }
    }
    return lines;
}

bool Logged(const std::vector<std::string>& lines, const std::string& line)
{
    // The whole line has to match, not a part of it, so a changed prefix or path makes the check
    // fail.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::u16string Wide(const std::filesystem::path& path)
{
    return platform::fs::WideFromPath(path);
}

void RegisterServer(const char16_t* name)
{
    HMODULE module = platform::module::LoadLibrary(name);
    // An ASSERT returns from this helper only. The test is marked as failed, but the SetUp that
    // called it goes on with its next step.
    ASSERT_NE(module, nullptr) << platform::module::GetLastLoadError();
    const auto reg = platform::module::GetProc<HRESULT (*)()>(module, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
}

// "JPEG 200 150": the format and size ImageMagick reads from the file (on
// its standard input, since it reads braces in a file name as a pattern).
std::string Identified(const std::string& file)
{
    return corvana::testing::RunForOutput(
               {"identify", "-format", "%m %w %h", "-"},
               corvana::testing::ProgramInput::File(file, corvana::testing::ProgramErrors::kMerged))
        .OrFailed();
}

// The starting values are ones the tests do not expect after a call, such as the code -1. A test
// that expects the code 0 thereby shows that the library wrote it.
struct Thumb
{
    HRESULT hr = E_FAIL;
    std::string path;
    INT code = -1;
};

class PinviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The framework comes first because the connector is then registered with it, and the
        // manager comes last because its thumbnail service is found through these registrations.
        RegisterServer(u"VDQ/HalMetadata.dll");
        // The nfile connector, as the installer registers it with the framework.
        RegisterServer(u"Tapline.dll");
        ASSERT_EQ(platform::module::GetProc<HRESULT (*)(BOOL, const WCHAR*)>(
                      platform::module::LoadLibrary(u"Tapline.dll"), "DllInstall")(TRUE, u""),
                  S_OK);
        // Drops the lines that earlier tests and the registrations left, since the record belongs
        // to the whole process.
        TakeLog();
        m_hManager = NPinview_Create(Wide(Base()).c_str(), nullptr);
        ASSERT_NE(m_hManager, nullptr);
    }
    void TearDown() override { NPinview_Destroy(m_hManager); }

    std::filesystem::path Base() const { return m_root.Root() / "data"; }
    std::filesystem::path Media() const { return m_root.Root() / "media"; }
    std::filesystem::path Database() const { return Base() / "Media" / "Metadata.db"; }

    // The caller's time and size are given, so a later call for the same
    // source needs no file to find its cache entry.
    Thumb Get(const std::filesystem::path& file, INT64 size = 0, DATE modified = 40000.5,
              const SourceInfo* source = nullptr)
    {
        std::error_code ec;
        // Size 0 stands for the file's real size. A test that has deleted its source must pass the
        // size it had, or the request would not match the cached row.
        if (size == 0)
        {
            size = static_cast<INT64>(std::filesystem::file_size(file, ec));
        }
        ThumbRequest request{platform::com::AllocBstr(Wide(file)), 0, modified, size};
        // The path starts as "x", not empty, so a test that expects "" proves that the library
        // cleared it and did not just leave it alone.
        WCHAR path[MAX_PATH] = {u'x', 0};
        Thumb thumb;
        thumb.hr = NPinview_GetThumbFile(m_hManager, source, &request, path, &thumb.code, nullptr,
                                         nullptr);
        thumb.path = platform::base::Utf16ToUtf8(path);
        platform::com::SysFreeString(request.path);
        return thumb;
    }

    // GoogleTest makes a new fixture object for each test, so each has its own root, with no
    // media, cache files or database rows of another test.
    corvana::testing::ScopedRoot m_root;
    void* m_hManager = nullptr;
};

std::filesystem::path MakeWithFfmpeg(const std::string& arguments,
                                     const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    const std::string output =
        Run(corvana::testing::Words("ffmpeg -nostdin -v error -y " + arguments, {file.string()}));
    // A failed run is recognised by this mark in its output. The path is returned either way, so
    // the test goes on and also fails where it needs the file.
    EXPECT_EQ(output.find("<failed>"), std::string::npos) << output;
    return file;
}

// One row of the table below. Either the fixture or the ffmpeg inputs are filled in, and the other
// is an empty string; the test looks at the fixture first.
struct PictureCase
{
    const char* name;
    const char* fixture;    // a file of the metadata tests' fixtures, or empty
    const char* ffmpeg;     // else made by ffmpeg with these inputs
    const char* file;       // the source's name
    const char* identified; // the cache file as ImageMagick reads it
    const char* extension;
    // The source code the first call returns and the cache keeps: in the table, 1 for a picture
    // file, 2 for a song's cover and 4 for a video.
    INT code;
};

class Pictures : public PinviewTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(Pictures, GetAThumbnailThatFitsTheBoxAndIsFoundAgain)
{
    const PictureCase& c = GetParam();
    const std::filesystem::path source = c.fixture[0] != 0
                                             ? CopyMedia(c.fixture, Media(), c.file)
                                             : MakeWithFfmpeg(c.ffmpeg, Media() / c.file);
    // Read now, because the source is deleted before the second call and that call needs the same
    // size to find the row.
    const INT64 size = static_cast<INT64>(std::filesystem::file_size(source));
    const Thumb made = Get(source);
    ASSERT_EQ(made.hr, S_OK);
    EXPECT_EQ(made.code, c.code);
    ASSERT_TRUE(std::filesystem::exists(made.path)) << made.path;
    EXPECT_EQ(std::filesystem::path(made.path).extension(), c.extension);
    EXPECT_EQ(Identified(made.path), c.identified) << made.path;

    // The second call is answered by the cache: the source is not read.
    std::filesystem::remove(source);
    const Thumb cached = Get(source, size);
    EXPECT_EQ(cached.hr, S_OK);
    EXPECT_EQ(cached.path, made.path);
    EXPECT_EQ(cached.code, c.code);
    // The shell prints one line for each row with "|" between the columns, so this also proves
    // that the two calls left a single file row.
    EXPECT_EQ(Sqlite(Database(), "SELECT fileSizeL, setAlbumArt FROM tFile;"),
              std::to_string(size) + "|1\n");
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*), extractFrom FROM tAlbumArt;"),
              "1|" + std::to_string(c.code) + "\n");
}

// Pictures are scaled down into 200 by 200 with their proportions kept: 640 by 360 is scaled by
// 200/640, which gives 200 by 112.5 and is stored as 112. The first field becomes part of the
// test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Pictures,
    ::testing::Values(
        // A small photo with camera data (an EXIF JPEG, FF D8 FF E1), kept at its size.
        PictureCase{"ExifJpeg", corvana::testing::kPhotoName, "", "Photo.JPEG", "JPEG 64 48",
                    ".jpg", 1},
        PictureCase{"Jpeg", "", "-f lavfi -i testsrc=s=640x360 -frames:v 1", "wide.jpg",
                    "JPEG 200 112", ".jpg", 1},
        PictureCase{"Png", corvana::testing::kPngName, "", "cover.png", "PNG 200 200", ".png", 1},
        // Small pictures keep their size.
        PictureCase{"SmallPng", "", "-f lavfi -i testsrc=s=120x80 -frames:v 1", "small.png",
                    "PNG 120 80", ".png", 1},
        // GIFs and TIFFs keep their type.
        PictureCase{"Gif", "", "-f lavfi -i testsrc=s=300x300 -frames:v 1", "anim.gif",
                    "GIF 200 200", ".gif", 1},
        PictureCase{"Tiff", "", "-f lavfi -i testsrc=s=300x150 -frames:v 1", "scan.tif",
                    "TIFF 200 100", ".tif", 1},
        // The first frame of a video, and a song's cover.
        PictureCase{"Video", "", "-f lavfi -i testsrc=s=320x240:r=10 -t 1 -c:v mpeg4", "clip.mp4",
                    "JPEG 200 150", ".jpg", 4},
        PictureCase{
            "SongCover", "",
            "-f lavfi -i sine=duration=1 -f lavfi -i testsrc=s=300x300:d=1 -frames:v 1 -map 0 "
            "-map 1 -c:a libmp3lame -c:v mjpeg -id3v2_version 3 -disposition:v "
            "attached_pic",
            "song.mp3", "JPEG 200 200", ".jpg", 2}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// The framework's thumbnail of a photo is a JPEG already: the cache file
// holds its bytes as the service made them, neither decoded nor encoded again.
TEST_F(PinviewTest, APhotosThumbnailFileHoldsTheFrameworksJpegUnchanged)
{
    const std::filesystem::path photo =
        MakeWithFfmpeg("-f lavfi -i testsrc=s=640x360 -frames:v 1", Media() / "wide.jpg");
    IQYThumbnailService* service = nullptr;
    ASSERT_EQ(platform::com::CoCreateInstance(CLSID_QYThumbnailService, nullptr, CLSCTX_ALL,
                                              IQYThumbnailService::iid,
                                              reinterpret_cast<void**>(&service)),
              S_OK);
    BSTR uri = platform::com::AllocBstr(Wide(photo));
    LONG code = 0;
    IStream* picture = nullptr;
    // As the library asks: a JPEG in a box of 200.
    ASSERT_EQ(service->GetThumbnail(uri, 0, 200, 0x100, &code, &picture), S_OK);
    std::string framework;
    char buffer[4096];
    ULONG read = 0;
    // A read that succeeds with 0 bytes marks the end of the stream, and a failed read ends the
    // loop too. The size check below would then show the missing bytes.
    while (SUCCEEDED(picture->Read(buffer, sizeof buffer, &read)) && read > 0)
    {
        framework.append(buffer, read);
    }
    picture->Release();
    service->Release();
    platform::com::SysFreeString(uri);
    // A JPEG starts with these three bytes. If the service gave another type, the library would
    // have to convert it and the comparison below would mean nothing.
    ASSERT_EQ(framework.substr(0, 3), "\xFF\xD8\xFF");

    const Thumb made = Get(photo);
    ASSERT_EQ(made.hr, S_OK);
    std::ifstream saved(made.path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    EXPECT_EQ(file.size(), framework.size());
    // Compared as a bool, so a failure prints the path and not two pictures' worth of binary data.
    EXPECT_TRUE(file == framework) << made.path;
}

TEST_F(PinviewTest, ASongWithoutCoverIsRecordedAsHavingNone)
{
    const std::filesystem::path song = Media() / "tone.mp3";
    MakeWithFfmpeg("-f lavfi -i sine=duration=1 -c:a libmp3lame", song);
    const INT64 size = static_cast<INT64>(std::filesystem::file_size(song));
    const Thumb first = Get(song);
    // The first call finds no cover and reports a failure, yet it also records the song as having
    // none. The second call below gets S_OK with an empty path from that record.
    EXPECT_EQ(first.hr, static_cast<HRESULT>(-1));
    EXPECT_EQ(first.path, "");
    // With the song gone, the second answer can only come from the database.
    std::filesystem::remove(song);
    const Thumb second = Get(song, size);
    EXPECT_EQ(second.hr, S_OK);
    EXPECT_EQ(second.path, "");
    // Album art 0 together with setAlbumArt 1 means that the song was looked at and has no
    // picture, which differs from a song with no row at all.
    EXPECT_EQ(Sqlite(Database(), "SELECT albumArtID, setAlbumArt FROM tFile;"), "0|1\n");
}

TEST_F(PinviewTest, AChangedSourceGetsANewThumbnailAndLosesTheOld)
{
    const std::filesystem::path photo = CopyMedia(corvana::testing::kPngName, Media(), "p.png");
    const Thumb first = Get(photo);
    ASSERT_EQ(first.hr, S_OK);
    // One byte more in the request is enough to play a changed file: the lookup wants exactly the
    // recorded time and size, so it misses. The file itself is untouched and can still be read for
    // the new thumbnail.
    const Thumb second = Get(photo, static_cast<INT64>(std::filesystem::file_size(photo)) + 1);
    ASSERT_EQ(second.hr, S_OK);
    // The new picture gets a file name of its own and is not written over the old one, so the old
    // file has to be deleted, as checked next.
    EXPECT_NE(second.path, first.path);
    EXPECT_FALSE(std::filesystem::exists(first.path));
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tFile; SELECT count(*) FROM tAlbumArt;"),
              "1\n1\n");
}

TEST_F(PinviewTest, TheSourceTimeAndSizeAreReadWhenTheCallerGivesNone)
{
    const std::filesystem::path photo = CopyMedia(corvana::testing::kPngName, Media(), "p.png");
    const Thumb made = Get(photo, 0, 0.0);
    ASSERT_EQ(made.hr, S_OK);
    EXPECT_EQ(Sqlite(Database(), "SELECT fileSizeL FROM tFile;"),
              std::to_string(std::filesystem::file_size(photo)) + "\n");
    // Asked again with the time 0.0, the library must arrive at the same time as before, or it
    // would miss the row and make a second file.
    EXPECT_EQ(Get(photo, 0, 0.0).path, made.path);
}

TEST_F(PinviewTest, NoThumbnailForAFileNoMakerReads)
{
    const std::filesystem::path text = Media() / "notes.txt";
    std::filesystem::create_directories(Media());
    std::ofstream(text) << "not a picture";
    const Thumb thumb = Get(text);
    // Unlike the song without a cover, a file of this kind gives -1, with the path cleared and the
    // code set to 0 from the -1 that Get put there.
    EXPECT_EQ(thumb.hr, static_cast<HRESULT>(-1));
    EXPECT_EQ(thumb.path, "");
    EXPECT_EQ(thumb.code, 0);
}

TEST_F(PinviewTest, ArtworkCacheFilesGiveTheirPicture)
{
    std::filesystem::create_directories(Media());
    std::ifstream in(CopyMedia(corvana::testing::kPhotoName, Media()), std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE1");
    struct Case
    {
        std::string content;
        HRESULT hr;
        std::string picture;
        const char* extension;
    };
    // Filler without a JPEG signature. The picture is found behind 300 such bytes but no longer
    // behind 5000, so the search covers only the beginning of the artwork file.
    const std::string header(300, 'h');
    const Case cases[] = {
        {header + jpeg, S_OK, jpeg, ".jpg"},
        {std::string(5000, 'h') + jpeg, E_FAIL, "", ""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::filesystem::path artwork = Media() / ("art" + std::to_string(n) + ".itc2");
        std::ofstream(artwork, std::ios::binary) << c.content;
        // The song is never created. The request carries a time and size of its own, so the
        // library has no need to open it.
        const std::u16string song = Wide(Media() / ("song" + std::to_string(n++) + ".m4a"));
        ThumbRequest request{platform::com::AllocBstr(song), 0, 40000.5, 1234};
        WCHAR path[MAX_PATH] = {};
        TakeLog();
        EXPECT_EQ(NPinview_GetThumbnailFileFromItc2(m_hManager, nullptr, &request,
                                                    Wide(artwork).c_str(), path),
                  c.hr);
        const std::string thumb = platform::base::Utf16ToUtf8(path);
        // The line is written for a failure as well, then with nothing between the brackets.
        EXPECT_TRUE(Logged(TakeLog(), "----------- Thumb(" + thumb + ")"));
        if (!c.picture.empty())
        {
            EXPECT_EQ(std::filesystem::path(thumb).extension(), c.extension);
            std::ifstream saved(thumb, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved),
                                  std::istreambuf_iterator<char>()),
                      c.picture);
        }
        platform::com::SysFreeString(request.path);
    }
}

TEST_F(PinviewTest, AudioCdTracksGetTheAlbumArtTheirDocumentNames)
{
    const std::filesystem::path cache = Base() / "ThumbCache";
    // Two entries match /dev/sr0, since the drive's name is compared without regard to case, and
    // the last one wins: the answer is "second". The folder is not created here, so the test
    // relies on the manager made in SetUp for it.
    std::ofstream(cache / "DISC1.xml")
        << "<CDS><CD><DriverName>/dev/sr0</DriverName><AlbumArt>first</AlbumArt></CD>"
           "<CD><DriverName>/dev/sr1</DriverName><AlbumArt>other</AlbumArt></CD>"
           "<CD><DriverName>/DEV/SR0</DriverName><AlbumArt>second</AlbumArt></CD></CDS>";
    // Both pictures exist, so the choice between them comes from the document and not from which
    // file happens to be there.
    std::ofstream(cache / "second.jpg") << "picture";
    std::ofstream(cache / "first.jpg") << "picture";
    struct Case
    {
        const char16_t* uri;
        HRESULT hr;
        std::string path;
        INT code;
    };
    // A drive whose disc has no document is no error: S_OK, an empty path and code 0. The GUID
    // with path parts finds none either, although as a path it would lead to DISC1.xml. A URI that
    // names no drive fails.
    const Case cases[] = {
        {u"CDRipPlaylist://Driver=/dev/sr0&TrackNumber=2&GUID=DISC1", S_OK,
         (cache / "second.jpg").string(), 3},
        {u"CDRipPlaylist://Driver=/dev/sr0&GUID=NODISC?|*|a=b", S_OK, "", 0},
        {u"CDRipPlaylist://Driver=/dev/sr0&GUID=../ThumbCache/DISC1", S_OK, "", 0},
        {u"CDRipPlaylist://", E_FAIL, "", 0},
        {u"CDRipPlaylist://?|*|a=b", E_FAIL, "", 0},
    };
    for (const Case& c : cases)
    {
        ThumbRequest request{platform::com::AllocBstr(c.uri), 0, 0.0, 0};
        WCHAR path[MAX_PATH] = {};
        INT code = -1;
        EXPECT_EQ(
            NPinview_GetThumbFile(m_hManager, nullptr, &request, path, &code, nullptr, nullptr),
            c.hr);
        EXPECT_EQ(platform::base::Utf16ToUtf8(path), c.path);
        EXPECT_EQ(code, c.code);
        platform::com::SysFreeString(request.path);
    }
}

TEST_F(PinviewTest, TheExportsRefuseANullHandle)
{
    ThumbRequest request{platform::com::AllocBstr(u"/a.jpg"), 0, 0.0, 0};
    WCHAR path[MAX_PATH] = {};
    INT value = 0;
    EXPECT_EQ(NPinview_GetThumbFile(nullptr, nullptr, &request, path, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    // With a good manager but no request the answer is E_FAIL, so callers can tell it from a
    // refused handle, which gives E_INVALIDARG.
    EXPECT_EQ(NPinview_GetThumbFile(m_hManager, nullptr, nullptr, path, nullptr, nullptr, nullptr),
              E_FAIL);
    // This export answers with 0 or 1, not an HRESULT, so a refused handle looks the same as a
    // source that is not cached.
    EXPECT_EQ(NPinview_CheckCache(nullptr, nullptr, &request, path, nullptr), 0);
    // Property 5 is accepted and 6 is not, which pins the upper end of the known ids.
    EXPECT_EQ(NPinview_SetProperty(m_hManager, 6, 1), E_INVALIDARG);
    EXPECT_EQ(NPinview_SetProperty(m_hManager, 5, 1), S_OK);
    EXPECT_EQ(NPinview_GetProperty(m_hManager, 1, &value), S_OK);
    EXPECT_EQ(NPinview_RemoveThumbCache(m_hManager, nullptr, nullptr), static_cast<HRESULT>(-1));
    EXPECT_EQ(NPinview_RemoveThumbCache(nullptr, nullptr, nullptr), E_INVALIDARG);
    platform::com::SysFreeString(request.path);
}

// A handle that was destroyed, or was never given out, is refused as a
// null one: nothing is followed through it.
TEST_F(PinviewTest, AStaleOrForeignHandleIsRefusedAsANullOne)
{
    void* stale = NPinview_Create(Wide(Base()).c_str(), nullptr);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(NPinview_Destroy(stale), 0);
    // The address of a local variable is readable memory but was never given out as a handle, so
    // only a check against the known handles can refuse it.
    const int local = 0;
    ThumbRequest request{nullptr, 0, 0.0, 0};
    WCHAR path[MAX_PATH] = {};
    for (void* handle : {stale, const_cast<void*>(static_cast<const void*>(&local))})
    {
        EXPECT_EQ(NPinview_GetThumbFile(handle, nullptr, &request, path, nullptr, nullptr, nullptr),
                  E_INVALIDARG);
        EXPECT_EQ(NPinview_SetProperty(handle, 1, 0), E_INVALIDARG);
        // Destroy returns 0 here just as it did for the live handle above, so its result does not
        // tell whether anything was destroyed.
        EXPECT_EQ(NPinview_Destroy(handle), 0);
    }
}

TEST_F(PinviewTest, CheckCacheAnswersFromTheCacheOnly)
{
    const std::filesystem::path photo = CopyMedia(corvana::testing::kPngName, Media(), "p.png");
    // The size 99 is not the file's. The cache compares what the requests say, so any value works
    // as long as Get below is given the same one and the same time, 40000.5.
    ThumbRequest request{platform::com::AllocBstr(Wide(photo)), 0, 40000.5, 99};
    WCHAR path[MAX_PATH] = {};
    INT code = -1;
    EXPECT_EQ(NPinview_CheckCache(m_hManager, nullptr, &request, path, &code), 0);
    ASSERT_EQ(Get(photo, 99).hr, S_OK);
    EXPECT_EQ(NPinview_CheckCache(m_hManager, nullptr, &request, path, &code), 1);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(std::filesystem::exists(platform::base::Utf16ToUtf8(path)));
    // The whole size counts, not its low 32 bits.
    request.size += 1LL << 32;
    // The request now says 4294967395, which is 99 plus 4294967296. Its low 32 bits are still 99,
    // so a lookup that cut the size down would wrongly find the row.
    EXPECT_EQ(NPinview_CheckCache(m_hManager, nullptr, &request, path, &code), 0);
    platform::com::SysFreeString(request.path);
}

TEST_F(PinviewTest, AThumbnailThatCannotBeStoredIsAFailure)
{
    const std::filesystem::path photo = CopyMedia(corvana::testing::kPngName, Media(), "p.png");
    // The cache folder is taken by a file: no cache file can be written.
    std::filesystem::remove_all(Base() / "ThumbCache");
    std::ofstream(Base() / "ThumbCache") << "in the way";
    const Thumb thumb = Get(photo);
    EXPECT_EQ(thumb.hr, static_cast<HRESULT>(-1));
    EXPECT_EQ(thumb.path, "");
    // The failed save must leave no row behind, or a later lookup would name a cache file that
    // does not exist.
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tAlbumArt;"), "0\n");
}

TEST_F(PinviewTest, APictureOnAPortableDeviceIsKeptAsItIs)
{
    std::ifstream in(CopyMedia(corvana::testing::kJpegCoverName, Media()), std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::u16string puid = AddPhoneFile("Pictures", ".jpg", jpeg);
    const SourceInfo source = PhoneSource();
    // Neither time nor size is given, and the path is the object's persistent id. The row checked
    // below still holds the object's true size, so the library has to get it from the device.
    ThumbRequest request{platform::com::AllocBstr(puid), 0, 0.0, 0};
    WCHAR path[MAX_PATH] = {};
    INT code = -1;
    EXPECT_EQ(NPinview_GetThumbFile(m_hManager, &source, &request, path, &code, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(code, 1);
    const std::string thumb = platform::base::Utf16ToUtf8(path);
    EXPECT_EQ(std::filesystem::path(thumb).extension(), ".jpg");
    std::ifstream saved(thumb, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()),
              jpeg);
    // The device's file is named by the plug-in's resolved path.
    EXPECT_EQ(Sqlite(Database(), "SELECT filePath LIKE 'mtp:%.jpg', fileSizeL FROM tFile;"),
              "1|" + std::to_string(jpeg.size()) + "\n");
    platform::com::SysFreeString(request.path);
}

// A device file that is no picture by its name goes to the framework as an
// "nfile" URI, which the connector opens over the device plug-in.
TEST_F(PinviewTest, ADeviceFileReachesTheFrameworkThroughTheNfileConnector)
{
    std::ifstream in(CopyMedia(corvana::testing::kJpegCoverName, Media()), std::ios::binary);
    // The extension .jpe is not one the photo maker accepts, although the content is a JPEG. That
    // sends the file to the framework, and the result is a scaled picture, not the unchanged bytes
    // of the test above.
    const std::u16string puid = AddPhoneFile(
        "Pictures", ".jpe",
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    const SourceInfo source = PhoneSource();
    ThumbRequest request{platform::com::AllocBstr(puid), 0, 0.0, 0};
    WCHAR path[MAX_PATH] = {};
    INT code = -1;
    EXPECT_EQ(NPinview_GetThumbFile(m_hManager, &source, &request, path, &code, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Identified(platform::base::Utf16ToUtf8(path)), "JPEG 200 200");
    platform::com::SysFreeString(request.path);
}

// A letter of two A4 pages, a red one and a blue one.
std::filesystem::path WriteLetter(const std::filesystem::path& pdf)
{
    std::filesystem::create_directories(pdf.parent_path());
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the coloured rectangles reach the edges of the page, so a pixel from the
    // middle of the thumbnail has the page's colour.
    writer.setPageMargins(QMarginsF());
    // Declared after the writer and so destroyed before it, which ends the painting; the PDF is
    // complete when the function returns.
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::red);
    writer.newPage();
    painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::blue);
    return pdf;
}

// A document of the PC: its first page, from the document plug-in.
TEST_F(PinviewTest, APdfsThumbnailIsItsFirstPage)
{
    const std::filesystem::path pdf = WriteLetter(Media() / "letter.pdf");
    const Thumb made = Get(pdf);
    ASSERT_EQ(made.hr, S_OK);
    EXPECT_EQ(made.code, 1);
    EXPECT_EQ(std::filesystem::path(made.path).extension(), ".png");
    // A4 is 210 by 297 mm, so at a height of 200 the width is 200 * 210 / 297 = 141.4, stored as
    // 141. The pixel at 70, 100 is then the middle of the page.
    EXPECT_EQ(Identified(made.path), "PNG 141 200");
    EXPECT_EQ(QImage(QString::fromStdString(made.path)).pixelColor(70, 100), QColor(Qt::red))
        << "the first page, not the second";
}

// A song with a cover and a video on the phone: the framework takes the
// cover or the first frame from a ranged read of the object, the blocks the
// phone's partial-object reads give, never the whole object.
TEST_F(PinviewTest, SongsAndVideosOnAPhoneGetThumbnailsFromARangedRead)
{
    // Both files run for 30 seconds to make them large enough for the byte count to mean
    // something. The song at 128 kbit/s has about 480,000 bytes of sound, so less than about
    // 240,000 may be read.
    const struct
    {
        const char* name;
        const char* ffmpeg;
        const char* identified;
    } cases[] = {
        {"song.mp3",
         "-f lavfi -i sine=duration=30 -f lavfi -i testsrc=s=300x300:d=1 -frames:v 1 -map 0 "
         "-map 1 -c:a libmp3lame -b:a 128k -c:v mjpeg -id3v2_version 3 -disposition:v "
         "attached_pic",
         "JPEG 200 200"},
        {"clip.mp4", "-f lavfi -i testsrc=s=320x240:r=10 -t 30 -c:v mpeg4 -q:v 2", "JPEG 200 150"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path made = MakeWithFfmpeg(c.ffmpeg, Media() / c.name);
        std::ifstream in(made, std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        const std::string extension = made.extension().string();
        const std::u16string puid =
            AddPhoneFile(extension == ".mp3" ? "Music" : "Pictures", extension, content);
        // The phone counts the bytes it sends over the whole run, so only the difference across
        // the call belongs to this thumbnail.
        const std::uint64_t sent = g_environment->Phones().DataSent("phone");
        const SourceInfo source = PhoneSource();
        ThumbRequest request{platform::com::AllocBstr(puid), 0, 0.0, 0};
        WCHAR path[MAX_PATH] = {};
        INT code = -1;
        EXPECT_EQ(
            NPinview_GetThumbFile(m_hManager, &source, &request, path, &code, nullptr, nullptr),
            S_OK);
        platform::com::SysFreeString(request.path);
        // For a file on the phone the code is 1, where the table above expects 2 for a song's
        // cover and 4 for a video on the PC.
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Identified(platform::base::Utf16ToUtf8(path)), c.identified);
        const std::uint64_t read = g_environment->Phones().DataSent("phone") - sent;
        // Rules out an answer that never touched the phone, which would pass the upper limit below
        // without proving anything.
        EXPECT_GT(read, 0u);
        EXPECT_LT(read, content.size() / 2) << "of " << content.size() << " bytes";
    }
}

// A document on the phone: the framework renders its first page from a
// copy of the whole object, which is gone once the thumbnail is made; a
// document larger than the framework copies gets none and is not read.
TEST_F(PinviewTest, APdfOnAPhoneGetsItsFirstPageFromACopyThatIsRemoved)
{
    std::ifstream in(WriteLetter(Media() / "letter.pdf"), std::ios::binary);
    const std::string letter{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    g_environment->Phones().AddFolder("phone/Phone/Documents");
    const SourceInfo source = PhoneSource();
    // Puts the content on the phone, asks for its thumbnail and returns the result with the number
    // of bytes the phone sent meanwhile. The counter is read after the file was added, so adding
    // it is not counted.
    const auto thumbnail = [&](const std::string& content)
    {
        const std::u16string puid = AddPhoneFile("Documents", ".pdf", content);
        const std::uint64_t sent = g_environment->Phones().DataSent("phone");
        ThumbRequest request{platform::com::AllocBstr(puid), 0, 0.0, 0};
        WCHAR path[MAX_PATH] = {};
        Thumb thumb;
        thumb.hr = NPinview_GetThumbFile(m_hManager, &source, &request, path, &thumb.code, nullptr,
                                         nullptr);
        platform::com::SysFreeString(request.path);
        thumb.path = platform::base::Utf16ToUtf8(path);
        return std::make_pair(thumb, g_environment->Phones().DataSent("phone") - sent);
    };
    const auto [made, read] = thumbnail(letter);
    ASSERT_EQ(made.hr, S_OK);
    EXPECT_EQ(made.code, 1);
    EXPECT_EQ(Identified(made.path), "JPEG 141 200");
    const QColor middle = QImage(QString::fromStdString(made.path)).pixelColor(70, 100);
    // The phone's document comes back as a JPEG, which does not keep colours exactly, so the test
    // allows a range where the PNG of the PC document had to be pure red.
    EXPECT_TRUE(middle.red() > 200 && middle.blue() < 60) << "the first page, not the second";
    EXPECT_EQ(read, letter.size()) << "the whole object, once";
    std::vector<std::string> copies;
    // The copies would lie in the system's temporary folder, which other programs share, so only
    // names with the framework's prefix count.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    {
        if (entry.path().filename().string().starts_with("halmetadata-document-"))
        {
            copies.push_back(entry.path().string());
        }
    }
    // The message is built only when the check fails, and then the list has an entry, so front()
    // is never called on an empty one.
    EXPECT_TRUE(copies.empty()) << copies.front();

    // The nine bytes of the PDF header come on top of the limit, so the document is nine bytes too
    // large.
    const std::string large = "%PDF-1.4\n" + std::string(HalMetaData::kMaxDocumentBytes, ' ');
    const auto [refused, readOfLarge] = thumbnail(large);
    EXPECT_EQ(refused.hr, -1);
    EXPECT_EQ(refused.path, "");
    // No bytes at all were sent, so the document was turned down by its size before any of it was
    // copied.
    EXPECT_EQ(readOfLarge, 0u);
}

TEST(PinviewCreate, FailsWithoutABaseFolder)
{
    corvana::testing::ScopedRoot root;
    for (const WCHAR* base : {static_cast<const WCHAR*>(nullptr), u""})
    {
        // Empties the record on each pass, so the failure line found below belongs to this base
        // folder and not to the one tried before.
        TakeLog();
        EXPECT_EQ(NPinview_Create(base, nullptr), nullptr);
        const std::vector<std::string> lines = TakeLog();
        EXPECT_TRUE(Logged(lines, "NPinview_Create CPinview::Init failed!"));
        EXPECT_FALSE(Logged(lines, "NPinview_Create successfully"));
    }
}
} // namespace

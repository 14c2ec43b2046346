// The nfile connector as the metadata framework reaches it: registered as a
// COM server and as the framework's provider of the "nfile" scheme, its
// provider created by class and asked for accessors of URIs, among them the
// metadata of songs that ffmpeg tags.

#include "lib/plugins/connector/TaplineLib.h"
#include "lib/plugins/filestream/SourceHandle.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

// A failed load is recorded as a test failure with the loader's own message, and the null module
// is still returned. No call here frees the module again, so functions taken from it stay usable
// for the rest of the run.
HMODULE Server(const char16_t* name)
{
    HMODULE module = platform::module::LoadLibrary(name);
    EXPECT_NE(module, nullptr) << platform::module::GetLastLoadError();
    return module;
}

// Function is taken on the caller's word. Nothing compares it with the export's real signature, so
// the pointer type written at the call must match the export exactly.
template <typename Function>
Function Bind(const char16_t* server, const char* name)
{
    return platform::module::GetProc<Function>(Server(server), name);
}

// Stands in for the framework's request object and counts how often the provider reports
// completion. It lives on the caller's stack, so the reference counts are constants and Release
// deletes nothing. A provider that kept the pointer after answering would be left with a dangling
// one.
class CRequest final : public IQYDSAccessorRequest
{
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // The status is dropped on purpose: the tests check that completion is signalled once, and
    // take the outcome from the return value of HandleAccessorRequest.
    HRESULT Complete(LONG) override
    {
        ++m_nCompleted;
        return S_OK;
    }
    int m_nCompleted = 0;
};

class TaplineTest : public ::testing::Test
{
protected:
    // The order matters: both servers are registered before the provider is created by class, and
    // DllInstall(TRUE) enters the accessors in the provider registry. A failed assertion here
    // skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(Bind<HRESULT (*)()>(u"VDQ/HalMetadata.dll", "DllRegisterServer")(), S_OK);
        ASSERT_EQ(Bind<HRESULT (*)()>(u"Tapline.dll", "DllRegisterServer")(), S_OK);
        ASSERT_EQ(Bind<HRESULT (*)(BOOL, const WCHAR*)>(u"Tapline.dll", "DllInstall")(TRUE, u""),
                  S_OK);
        ASSERT_EQ(platform::com::CoCreateInstance(CLSID_NFileURIAccessProvider, nullptr,
                                                  CLSCTX_INPROC_SERVER,
                                                  IQYDSDirectoryAccessorRequestHandler::iid,
                                                  reinterpret_cast<void**>(&m_pProvider)),
                  S_OK);
    }
    void TearDown() override
    {
        // The pointer is null when SetUp stopped before creating the provider, or when a test has
        // already given its reference back by itself.
        if (m_pProvider != nullptr)
        {
            m_pProvider->Release();
        }
    }

    // The accessor's interface, or null with the request's result.
    template <typename Itf>
    Itf* Accessor(const std::u16string& uri, const char16_t* name, HRESULT* result = nullptr)
    {
        VARIANT accessor;
        platform::com::VariantInit(&accessor);
        CRequest request;
        const HRESULT hr = m_pProvider->HandleAccessorRequest(&request, 0, Bstr(uri).Get(),
                                                              Bstr(name).Get(), &accessor);
        // Completion is expected exactly once whatever the result, so a refused URI must signal it
        // as well.
        EXPECT_EQ(request.m_nCompleted, 1);
        if (result != nullptr)
        {
            *result = hr;
        }
        Itf* itf = nullptr;
        // Success alone does not mean there is an accessor: for an accessor name the provider does
        // not know it answers S_OK and leaves the variant empty. The type and the pointer are
        // therefore both tested.
        if (SUCCEEDED(hr) && accessor.vt == VT_UNKNOWN && accessor.punkVal != nullptr)
        {
            // QueryInterface takes a reference of its own, so the interface outlives the
            // VariantClear below, which drops the variant's reference. The caller owns what is
            // returned and must release it.
            accessor.punkVal->QueryInterface(Itf::iid, reinterpret_cast<void**>(&itf));
        }
        platform::com::VariantClear(&accessor);
        return itf;
    }

    // Reads a URI's content by the whole path a client takes: accessor, then stream, then bytes.
    // The two bracketed texts tell at which step it was refused, so a test can tell a refusal from
    // an empty file, which gives an empty string.
    std::string ReadThrough(const std::u16string& uri)
    {
        auto* creator =
            Accessor<IQYDSLowLevelCreateStream>(uri, u"QYDS.Accessor.LowLevelCreateStream");
        if (creator == nullptr)
        {
            return "<no accessor>";
        }
        IStream* stream = nullptr;
        const HRESULT hr = creator->CreateStream(1, 1, &stream);
        // The creator is released before the stream is read, so the stream has to work without the
        // accessor that made it.
        creator->Release();
        if (hr != S_OK)
        {
            return "<no stream>";
        }
        // One Read of at most 256 bytes is enough for the short contents used here. The string is
        // then cut to the count reported, so a 10-byte file gives 10 characters and no trailing
        // zeros.
        std::string content(256, '\0');
        ULONG read = 0;
        stream->Read(content.data(), static_cast<ULONG>(content.size()), &read);
        stream->Release();
        content.resize(read);
        return content;
    }

    std::filesystem::path MakeFile(const std::string& name, const std::string& content)
    {
        const std::filesystem::path file = m_root.Root() / "files" / name;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the path is returned. Binary mode keeps the bytes as given.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    // A three-second tone, tagged.
    std::filesystem::path MakeSong(const std::string& name, const std::string& codec)
    {
        const std::filesystem::path file = m_root.Root() / "files" / name;
        std::filesystem::create_directories(file.parent_path());
        // The codec picks the encoder while the name's extension picks the container, so the two
        // must fit each other. The title is passed as UTF-8, where the bytes c3 bc are the letter
        // that reads back as U+00FC. The -y switch lets ffmpeg replace an existing file without
        // asking.
        EXPECT_EQ(corvana::testing::RunProgram(
                      {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", codec,
                       "-metadata", "title=Nachtzug nach Z\xc3\xbcrich", "-metadata",
                       "artist=Ava Lind", "-metadata", "album=Rails & Rivers", file.string()}),
                  0);
        return file;
    }

    ComPtr<IQYDSLowLevelGetMetaData> MetaDataOf(const std::filesystem::path& file)
    {
        // Adopt takes over the reference that Accessor returned without adding another. Wrapping
        // it in the ordinary way would leave one reference too many, and the server could then not
        // report itself unloadable.
        return ComPtr<IQYDSLowLevelGetMetaData>::Adopt(Accessor<IQYDSLowLevelGetMetaData>(
            u"nfile://win/" + EncodeNFilePath(Wide(file).c_str()),
            u"QYDS.Accessor.LowLevelGetMetaData"));
    }

    static std::u16string Wide(const std::filesystem::path& path)
    {
        return platform::fs::WideFromPath(path);
    }

    // Members are destroyed after TearDown has run, so the provider is released while the root
    // directory object still exists.
    corvana::testing::ScopedRoot m_root;
    IQYDSDirectoryAccessorRequestHandler* m_pProvider = nullptr;
};

TEST_F(TaplineTest, RegistersItsAccessorsOfTheNfileScheme)
{
    IQYProviderRegistry* registry = nullptr;
    ASSERT_EQ(platform::com::CoCreateInstance(CLSID_QYProviderRegistry, nullptr,
                                              CLSCTX_INPROC_SERVER, IQYProviderRegistry::iid,
                                              reinterpret_cast<void**>(&registry)),
              S_OK);
    // The scheme is asked for in capitals although it is written in small letters in URIs, which
    // shows that the lookup ignores its case.
    for (const char16_t* accessor : {u"QYDS.Accessor.LowLevelCreateStream",
                                     u"QYDS.Accessor.BasicInfo", u"QYDS.Accessor.SourceInfo"})
    {
        // Reset in each round, so that an answer left from the round before cannot pass for this
        // one.
        CLSID provider = GUID_NULL;
        EXPECT_EQ(registry->FindUriProvider(Bstr(u"NFILE").Get(), Bstr(accessor).Get(), &provider),
                  S_OK);
        EXPECT_EQ(provider, CLSID_NFileURIAccessProvider);
    }
    CLSID provider = GUID_NULL;
    // A scheme nobody registered is not an error: the registry answers S_FALSE, which the
    // SUCCEEDED macro would count as success. Callers have to compare with S_OK.
    EXPECT_EQ(registry->FindUriProvider(Bstr(u"ydrfile").Get(),
                                        Bstr(u"QYDS.Accessor.LowLevelGetMetaData").Get(),
                                        &provider),
              S_FALSE);
    LONG count = 0;
    const Bstr category(platform::base::GuidToString(kCategoryUriAccess));
    ASSERT_EQ(registry->GetEntryCount(category.Get(), &count), S_OK);
    EXPECT_EQ(count, 3);
    // Uninstalling goes through the DLL while the test holds its registry object. The second
    // count, on that same object, must drop from 3 to 0, so the object may not answer from a list
    // it read earlier.
    ASSERT_EQ(Bind<HRESULT (*)(BOOL, const WCHAR*)>(u"Tapline.dll", "DllInstall")(FALSE, u""),
              S_OK);
    ASSERT_EQ(registry->GetEntryCount(category.Get(), &count), S_OK);
    EXPECT_EQ(count, 0);
    registry->Release();
}

TEST_F(TaplineTest, APcFileIsReadAndDescribedThroughItsUri)
{
    const std::filesystem::path file = MakeFile("my song #1.mp3", "0123456789");
    const std::u16string uri = u"nfile://win/" + EncodeNFilePath(Wide(file).c_str());
    // A space becomes %20 and the number sign %23. Left bare, the latter would begin a fragment in
    // ordinary URI syntax.
    EXPECT_NE(uri.find(u"my%20song%20%231.mp3"), std::u16string::npos);
    EXPECT_EQ(ReadThrough(uri), "0123456789");

    auto* info = Accessor<IQYDSDirEntryBasicInfo>(uri, u"QYDS.Accessor.BasicInfo");
    ASSERT_NE(info, nullptr);
    QYDSInt64 size{};
    ASSERT_EQ(info->GetFileSize(&size), S_OK);
    // The size comes as two 32-bit halves: 10 bytes are 10 in the low half and 0 in the high one.
    EXPECT_EQ(size.lLow, 10);
    EXPECT_EQ(size.lHigh, 0);
    QYDSTimeStamp created{}, modified{}, accessed{};
    ASSERT_EQ(info->GetFileTimes(&created, &modified, &accessed), S_OK);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // FILETIME counts 100 ns from 1601, the file system seconds from 1970.
    const UINT64 bits = (static_cast<UINT64>(static_cast<ULONG>(modified.lHigh)) << 32) |
                        static_cast<ULONG>(modified.lLow);
    // Dividing by 10,000,000 turns the 100 ns units into seconds, and subtracting 11,644,473,600
    // moves the start from 1601 to 1970. A file time of 116,444,736,000,000,000 thus gives 0. The
    // low half went through ULONG above so that a set top bit would not be sign-extended over the
    // high half. Two seconds of slack cover rounding.
    EXPECT_NEAR(static_cast<double>(bits / 10000000ULL - 11644473600ULL),
                static_cast<double>(status.st_mtime), 2.0);
    LONG attributes = 0;
    EXPECT_EQ(info->GetAttributes(&attributes), S_OK);
    EXPECT_EQ(attributes, 1);
    info->Release();
}

// The value's text, or "<none>"; every value the connector writes is a string.
std::u16string TextOf(IQYCFConstPropertyContainer* container, const char16_t* name)
{
    ComPtr<IQYCFPropertyValue> value;
    if (FAILED(container->GetProperty(Bstr(name).Get(), value.Receive())))
    {
        return u"<none>";
    }
    // Starts as a type that is not expected, so a GetType that succeeds without writing its answer
    // fails the check below.
    PROPERTY_VALUE_TYPE type = PropertyValueTypeBytes;
    EXPECT_EQ(value->GetType(&type), S_OK);
    EXPECT_EQ(type, PropertyValueTypeString);
    // Asks the value for its string interface. The result is null when the value does not offer
    // it, which is tested before use.
    const auto text = value.As<IQYCFStringPropertyValue>();
    Bstr read;
    if (!text || FAILED(text->GetString(read.Receive())))
    {
        return u"<not a string>";
    }
    return std::u16string(read.View());
}

TEST_F(TaplineTest, TheMetadataOfATaggedSongReadsBackWhatWasWritten)
{
    struct Case
    {
        const char* name;
        const char* codec;
    };
    // Two formats with different ways of tagging, ID3 for MP3 and Vorbis comments for FLAC, must
    // give the same property names and texts.
    for (const Case& c : {Case{"song one.mp3", "libmp3lame"}, Case{"song two.flac", "flac"}})
    {
        SCOPED_TRACE(c.name);
        const auto accessor = MetaDataOf(MakeSong(c.name, c.codec));
        ASSERT_TRUE(accessor);
        ComPtr<IQYCFMediaObjectMetaData> metadata;
        ASSERT_EQ(accessor->GetMetaData(0, metadata.Receive()), S_OK);
        ASSERT_TRUE(metadata);

        ComPtr<IQYCFPropertyContainer> general;
        ASSERT_EQ(metadata->GetGeneralMetaData(general.Receive()), S_OK);
        EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Title"), u"Nachtzug nach Z\u00fcrich");
        EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Creator"), u"Ava Lind");
        EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Album"), u"Rails & Rivers");
        EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Duration"), u"3");
        const std::string precise =
            platform::base::Utf16ToUtf8(TextOf(general.Get(), u"QYDS.MetaData.DurationPrecise"));
        // The precise length is not exactly 3 for every format. An MP3 frame at this rate holds
        // 1152 samples, and the tone's 132,300 samples fill 114.8 frames, so the file ends on a
        // later frame boundary. A tenth of a second, 4410 samples, covers that and the encoder's
        // padding.
        EXPECT_NEAR(std::strtod(precise.c_str(), nullptr), 3.0, 0.1) << precise;

        // The names the list gives are the names the container answers.
        ComPtr<IQYCFConstStringList> names;
        ASSERT_EQ(general->GetPropertyList(names.Receive()), S_OK);
        LONG count = 0;
        ASSERT_EQ(names->GetCount(&count), S_OK);
        // Five is the number of general properties read above. The list may hold more, depending
        // on the format.
        EXPECT_GE(count, 5);
        for (LONG i = 0; i < count; ++i)
        {
            Bstr name;
            ASSERT_EQ(names->GetAt(i, name.Receive()), S_OK);
            // The name is copied into a string of its own to get a terminated text, and that copy
            // lives until the whole expression has been evaluated.
            EXPECT_NE(TextOf(general.Get(), std::u16string(name.View()).c_str()), u"<none>");
        }
        VARIANT_BOOL contained = VARIANT_FALSE;
        EXPECT_EQ(names->Contains(Bstr(u"QYDS.MetaData.Album").Get(), &contained), S_OK);
        EXPECT_EQ(contained, VARIANT_TRUE);

        LONG streams = 0;
        ASSERT_EQ(metadata->GetStreamCount(&streams), S_OK);
        ASSERT_EQ(streams, 1);
        ComPtr<IQYCFPropertyContainer> audio;
        ASSERT_EQ(metadata->GetStreamMetaData(0, audio.Receive()), S_OK);
        EXPECT_EQ(TextOf(audio.Get(), u"QYDS.MetaData.StreamType"), u"AUDIO");
        EXPECT_EQ(TextOf(audio.Get(), u"QYDS.MetaData.SamplingRate"), u"44100");
        // With one stream the valid index is 0, so 1 is the first index out of range and must be
        // refused.
        EXPECT_EQ(metadata->GetStreamMetaData(1, audio.Receive()), E_INVALIDARG);

        // Read once and kept: the next call answers the same object.
        ComPtr<IQYCFMediaObjectMetaData> again;
        ASSERT_EQ(accessor->GetMetaData(0, again.Receive()), S_OK);
        // The pointers are compared, not the contents: a second reading of the file would give
        // equal texts in another object.
        EXPECT_EQ(again.Get(), metadata.Get());
    }
}

TEST_F(TaplineTest, ADeviceSongsMetadataLeavesItsSharedStreamAlone)
{
    SourceInfo source{};
    source.kind = 1;
    // The URI carries nothing but the handle's number for the source record, so the handle object
    // is kept for the whole test.
    CSourceHandle handle(source);
    const std::u16string uri =
        u"nfile://wpd/" + EncodeNFilePath(Wide(MakeSong("device song.mp3", "libmp3lame")).c_str()) +
        platform::base::Format(u"?|*|information=%lu", static_cast<unsigned long>(handle.Cookie()));
    const auto creator = ComPtr<IQYDSLowLevelCreateStream>::Adopt(
        Accessor<IQYDSLowLevelCreateStream>(uri, u"QYDS.Accessor.LowLevelCreateStream"));
    ASSERT_TRUE(creator);
    ComPtr<IStream> shared;
    ASSERT_EQ(creator->CreateStream(1, 1, shared.Receive()), S_OK);
    char head[4] = {};
    ULONG read = 0;
    // Moves the shared stream to position 4. A stream still at 0 could not show whether the
    // metadata reading had rewound it.
    ASSERT_EQ(shared->Read(head, 4, &read), S_OK);

    // The same URI is used while the creator is still held, so both accessors concern one device
    // file with a stream already open.
    const auto accessor = ComPtr<IQYDSLowLevelGetMetaData>::Adopt(
        Accessor<IQYDSLowLevelGetMetaData>(uri, u"QYDS.Accessor.LowLevelGetMetaData"));
    ASSERT_TRUE(accessor);
    ComPtr<IQYCFMediaObjectMetaData> metadata;
    ASSERT_EQ(accessor->GetMetaData(0, metadata.Receive()), S_OK);
    ComPtr<IQYCFPropertyContainer> general;
    ASSERT_EQ(metadata->GetGeneralMetaData(general.Receive()), S_OK);
    EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Album"), u"Rails & Rivers");

    // The reading had a stream of its own: the shared one has not moved and
    // is still the one handed out.
    ULONGLONG position = 0;
    // A seek by 0 from the current place moves nothing and just reports the position.
    ASSERT_EQ(shared->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 4u);
    ComPtr<IStream> again;
    ASSERT_EQ(creator->CreateStream(1, 1, again.Receive()), S_OK);
    EXPECT_EQ(again.Get(), shared.Get());
}

TEST_F(TaplineTest, AFileTheHandlerCannotReadGivesNoMetadataAndKeepsNothing)
{
    const std::filesystem::path file = MakeFile("broken.mp3", "these bytes are no song");
    const auto accessor = MetaDataOf(file);
    ASSERT_TRUE(accessor);
    // A marker that is never dereferenced. It differs from null, so the check below proves that
    // the failing call cleared the out pointer itself.
    IQYCFMediaObjectMetaData* metadata = reinterpret_cast<IQYCFMediaObjectMetaData*>(1);
    EXPECT_EQ(accessor->GetMetaData(0, &metadata), E_FAIL);
    EXPECT_EQ(metadata, nullptr);
    EXPECT_EQ(accessor->GetMetaData(0, nullptr), E_POINTER);

    // Nothing of the failure stays with the item: once the file is a song,
    // the same item reads it.
    const std::filesystem::path song = MakeSong("song.mp3", "libmp3lame");
    // The rename replaces the broken file under the same path. The accessor was made for that path
    // and is not asked for again, so a remembered failure would show in the next call.
    std::filesystem::rename(song, file);
    ComPtr<IQYCFMediaObjectMetaData> read;
    ASSERT_EQ(accessor->GetMetaData(0, read.Receive()), S_OK);
    ComPtr<IQYCFPropertyContainer> general;
    ASSERT_EQ(read->GetGeneralMetaData(general.Receive()), S_OK);
    EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Creator"), u"Ava Lind");

    // An accessor is handed out even though no such file exists. The missing file shows when the
    // metadata is read.
    const auto missing = MetaDataOf(m_root.Root() / "files" / "gone.mp3");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetMetaData(0, read.Receive()), E_FAIL);
}

TEST_F(TaplineTest, EveryReferenceTheMetadataTookIsGivenBack)
{
    {
        // The inner block ends the life of these smart pointers before the final checks. Declared
        // outside it, they would still hold objects of both servers there.
        const auto accessor = MetaDataOf(MakeSong("song.flac", "flac"));
        ASSERT_TRUE(accessor);
        ComPtr<IQYCFMediaObjectMetaData> metadata;
        ASSERT_EQ(accessor->GetMetaData(0, metadata.Receive()), S_OK);
        ComPtr<IQYCFPropertyContainer> general;
        ASSERT_EQ(metadata->GetGeneralMetaData(general.Receive()), S_OK);
        EXPECT_EQ(TextOf(general.Get(), u"QYDS.MetaData.Album"), u"Rails & Rivers");
        // While the metadata is held the server must refuse to unload. Without this check, a
        // server that answers S_OK at all times would pass the test.
        EXPECT_EQ(Bind<HRESULT (*)()>(u"VDQ/HalMetadata.dll", "DllCanUnloadNow")(), S_FALSE);
    }
    // The member is set to null in the same step, so TearDown does not release the provider a
    // second time.
    std::exchange(m_pProvider, nullptr)->Release();
    // With the provider, its item and the caller's references gone, no
    // object of either server is left alive.
    EXPECT_EQ(Bind<HRESULT (*)()>(u"VDQ/HalMetadata.dll", "DllCanUnloadNow")(), S_OK);
    EXPECT_EQ(Bind<HRESULT (*)()>(u"Tapline.dll", "DllCanUnloadNow")(), S_OK);
}

TEST_F(TaplineTest, NamesWithTheSeparatorsCharactersAreEncodedNotSplit)
{
    // The file name contains the very text that separates a URI's path from its information field.
    // Split there, the path would end in "a" and the handle would be 7. Encoded, the name stays in
    // one piece and the file is found.
    const std::filesystem::path file = MakeFile("a?|*|information=7.txt", "whole name");
    EXPECT_EQ(ReadThrough(u"nfile://win/" + EncodeNFilePath(Wide(file).c_str())), "whole name");
}

TEST_F(TaplineTest, HostileUrisAreRefused)
{
    // The file exists and can be read, so a refusal below is due to the form of the URI and not to
    // a missing file.
    const std::filesystem::path file = MakeFile("x.txt", "secret");
    const std::u16string path = EncodeNFilePath(Wide(file).c_str());
    struct Case
    {
        std::u16string uri;
        const char* why;
    };
    // Each case takes the valid form and spoils one part of it. No CSourceHandle is created in
    // this test, so no handle number given here has a record behind it.
    const Case cases[] = {
        {u"nfile:" + path, "no //"},
        {u"nfile://win", "no / after the kind"},
        {u"nfile://win/", "no path"},
        {u"nfile://win/" + path + u"%00.jpg", "an encoded zero byte"},
        {u"nfile://win/" + path + u"?|*|information=0x7ffe1234", "not a number"},
        // A number that is no handle of a registered source record, such as
        // an address, is never read as one.
        {u"nfile://wpd/" + path + u"?|*|information=140737488355328", "an address"},
        {u"nfile://win/" + path + u"?|*|information=1", "an unknown handle"},
        {u"nfile://ftp/" + path, "another kind"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        const std::string read = ReadThrough(c.uri);
        // The refusal may come at either step, from the provider or from the stream. An empty
        // string would not do, since it would mean that a stream had been opened.
        EXPECT_TRUE(read == "<no accessor>" || read == "<no stream>") << read;
    }
}

TEST_F(TaplineTest, ADeviceItemHandsOutOneStreamWhileItLives)
{
    const std::filesystem::path file = MakeFile("device.bin", "device bytes");
    // A device file of a mounted storage (no mount folder: the path itself).
    SourceInfo source{};
    source.kind = 1;
    CSourceHandle handle(source);
    // The number goes into the URI as the information field, so a handle that got none would spoil
    // the rest of the test.
    ASSERT_NE(handle.Cookie(), 0u);
    const std::u16string uri =
        u"nfile://wpd/" + EncodeNFilePath(Wide(file).c_str()) +
        platform::base::Format(u"?|*|information=%lu", static_cast<unsigned long>(handle.Cookie()));
    auto* creator = Accessor<IQYDSLowLevelCreateStream>(uri, u"QYDS.Accessor.LowLevelCreateStream");
    ASSERT_NE(creator, nullptr);
    IStream* first = nullptr;
    IStream* second = nullptr;
    ASSERT_EQ(creator->CreateStream(1, 1, &first), S_OK);
    ASSERT_EQ(creator->CreateStream(1, 1, &second), S_OK);
    EXPECT_EQ(first, second);
    // Both pointers name one object, with a reference for each call. Giving one back must leave
    // the other readable, which the Read below confirms.
    second->Release();
    char bytes[6] = {};
    ULONG read = 0;
    EXPECT_EQ(first->Read(bytes, 6, &read), S_OK);
    EXPECT_EQ(std::string(bytes, read), "device");
    first->Release();
    // Gone with its last reference: the next call opens a new one.
    ASSERT_EQ(creator->CreateStream(1, 1, &first), S_OK);
    first->Release();
    creator->Release();
}

// Names that differ only in case are two files on the PC's own file
// systems: each URI is served its own file. A device's names fold, so its
// URI in another case is the item already held.
TEST_F(TaplineTest, AUriInAnotherCaseIsTheSameItemOnlyWhereTheFileSystemFolds)
{
    // Both files must exist side by side, so the test needs a root on a file system that tells
    // case apart.
    const std::filesystem::path upper = MakeFile("Case.txt", "upper");
    const std::filesystem::path lower = MakeFile("case.txt", "lower");
    EXPECT_EQ(ReadThrough(u"nfile://win/" + EncodeNFilePath(Wide(upper).c_str())), "upper");
    EXPECT_EQ(ReadThrough(u"nfile://win/" + EncodeNFilePath(Wide(lower).c_str())), "lower");

    SourceInfo source{};
    source.kind = 1;
    CSourceHandle handle(source);
    // Builds a device URI for a path. The handle is captured by reference and its number is the
    // same in each URI, so two results differ in nothing but the path.
    const auto device = [&handle](const std::u16string& path)
    {
        return u"nfile://wpd/" + EncodeNFilePath(path.c_str()) +
               platform::base::Format(u"?|*|information=%lu",
                                      static_cast<unsigned long>(handle.Cookie()));
    };
    const std::u16string uri = device(Wide(upper));
    auto* first = Accessor<IQYDSDirEntrySourceInfo>(uri, u"QYDS.Accessor.SourceInfo");
    ASSERT_NE(first, nullptr);
    std::u16string other = Wide(upper);
    // The last eight characters are the file name "Case.txt", replaced by a text of equal length.
    // The folders keep their spelling, so the name alone differs in case.
    other.replace(other.size() - 8, 8, u"CASE.TXT");
    auto* second = Accessor<IQYDSDirEntrySourceInfo>(device(other), u"QYDS.Accessor.SourceInfo");
    ASSERT_NE(second, nullptr);
    Bstr served;
    ASSERT_EQ(second->GetUri(served.Receive()), S_OK);
    // The first accessor is held up to this point. Its item has to be alive for the second URI to
    // be answered with it.
    EXPECT_EQ(served.View(), uri); // the item of the first spelling
    first->Release();
    second->Release();
}

TEST_F(TaplineTest, RequestsWithoutTheirArgumentsFail)
{
    VARIANT accessor;
    platform::com::VariantInit(&accessor);
    CRequest request;
    // An empty URI is refused, yet the request is still completed, which the count below confirms.
    EXPECT_EQ(m_pProvider->HandleAccessorRequest(&request, 0, Bstr(u"").Get(),
                                                 Bstr(u"QYDS.Accessor.BasicInfo").Get(), &accessor),
              E_INVALIDARG);
    EXPECT_EQ(request.m_nCompleted, 1);
    // With no request object there is nothing to complete, so the return value is the sole report
    // of the failure.
    EXPECT_EQ(m_pProvider->HandleAccessorRequest(nullptr, 0, Bstr(u"nfile://win/a").Get(),
                                                 Bstr(u"QYDS.Accessor.BasicInfo").Get(), &accessor),
              E_POINTER);
    EXPECT_EQ(m_pProvider->HandleDirectoryRequest(nullptr, 0, nullptr), E_NOTIMPL);
    // An accessor of another name leaves the answer empty.
    const std::filesystem::path file = MakeFile("y.txt", "y");
    // Unlike the scheme, the accessor's name is compared with its case: "basicinfo" is not
    // "BasicInfo". This is no failure, so callers must look at the variant as well as at the
    // result.
    EXPECT_EQ(m_pProvider->HandleAccessorRequest(
                  &request, 0, Bstr(u"nfile://win/" + EncodeNFilePath(Wide(file).c_str())).Get(),
                  Bstr(u"QYDS.Accessor.basicinfo").Get(), &accessor),
              S_OK);
    EXPECT_EQ(accessor.vt, VT_EMPTY);
}
} // namespace

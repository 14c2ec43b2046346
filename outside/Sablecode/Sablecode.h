/*
 * Fixes the binary contract between the engine and its caller: class ids, lookup names, state and
 * error numbers, and interfaces whose methods sit at set vtable positions. For a conversion,
 * ITranscoderFactory gives an ITranscoder, which leads to the source and target configurators, the
 * jobs with their options, and the status. IProfileFactory makes the profile that a job's encoder
 * option takes. Pictures go apart from that: a codec decodes a stream into an IPicture, whose
 * operation list takes resizes before it is encoded. Ids, method order and argument types cannot
 * change without breaking callers built against them.
 */
#pragma once

// Sablecode, the outside transcoder engine, as the transcoding adapter
// reaches it: COM classes and interfaces whose methods the adapter calls by
// their slot in the vtable. Slots that the suite never calls are declared
// (so that the called ones keep their positions) as ReservedN and answer
// E_NOTIMPL. Text arguments are BSTRs unless declared LPCWSTR; a lookup by
// name answers a VARIANT holding an object, on which the named interface is
// queried.
//
// Job states: 0 not started, 1 running, 3 finished, 4 aborted, 5 failed.
// Error reports (the error-report option of a status entry) are listed in
// SablecodeErrors below.

#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// IUnknown fills slots 0 to 2, so numbering starts at 3 in each interface. The number is only part
// of the name: the position comes from the order of declaration, and the compiler does not notice
// when the two disagree.
#define SABLECODE_RESERVED(n) virtual HRESULT Reserved##n() = 0

// The ids by which COM creates the engine's classes; inline gives all files that include this
// header the same object.
inline constexpr CLSID CLSID_SablecodeTranscoderFactory =
    MakeGuid(0x75B9BD92, 0x280E, 0x4B7F, 0x9DB2, 0x70AF704A7A14);
inline constexpr CLSID CLSID_SablecodeProfileFactory =
    MakeGuid(0x26B4BF51, 0xB34C, 0x4681, 0x98C2, 0xB19396486AD6);
inline constexpr CLSID CLSID_SablecodePictureCodec =
    MakeGuid(0x416D31FF, 0xBA8D, 0x46E8, 0x96EE, 0xBD95A5DC11BA);
inline constexpr CLSID CLSID_SablecodePictureOperations =
    MakeGuid(0x7B50C599, 0x2F16, 0x44DA, 0x8A33, 0xC68752CC4CF3);

// The names the engine knows its parts by.
namespace sablecode
{
// Lookup names are compared as text, so the dots and the braced part belong to the name and must
// stay as they are.
inline constexpr char16_t kTranscoderId[] =
    u"QYT.TranscoderId.List..{C39BCCFF-1BBB-4c4f-830E-B7359F1D32AF}";
inline constexpr char16_t kFilesListSource[] =
    u"QYT.Configurator.Source.FilesList..{AC731C3E-B4CB-4369-9966-84BC8EA84F77}";
inline constexpr char16_t kTimelineSource[] =
    u"QYT.Configurator.Source.Timeline..{EEFF1FFA-B69B-4420-ADC9-BAA3DA0213BF}";
inline constexpr char16_t kFolderPath[] =
    u"QYT.Configurator.FolderPath..{89A43AF7-51A1-48a3-B6FE-A144745657D5}";
inline constexpr char16_t kOutputFileNameOption[] =
    u"QYT.Option.SetOutputFileName..{9A3EF1F8-2EE8-4217-A8F4-DF89A4F4D26A}";
inline constexpr char16_t kEncoderProfileOption[] =
    u"QYT.Option.SetEncoderProfile..{2799364E-68E6-420b-846D-7E487967F93E}";
// The braced part is also the id of IErrorReportOption. That holds for some names only: the output
// file name option and its interface have different ids, so an interface id cannot be taken from a
// name.
inline constexpr char16_t kErrorReportOption[] =
    u"QYT.Option.Error.Report..{B009C759-BB1F-4619-918D-8EC4B6532A24}";
// Unlike the other names it has one dot before the brace, not two. GetOperation compares against
// this text.
inline constexpr char16_t kResizeOperation[] =
    u"Image.Operation.Resize.{1EB6E211-67B4-4d6c-8974-37E1BD89EF0D}";

// The five profile type names are the ones CreateProfile tells apart; each has its own class and
// interface.
inline constexpr char16_t kGenericProfile[] =
    u"QYT.ProfileType.Sablecode.Generic..{3A1C53C4-A946-4218-939F-B744F03318F3}";
inline constexpr char16_t kMp3Profile[] =
    u"QYT.ProfileType.Audio.Mp3..{14B282E9-A688-40d0-B2F9-6267C93ED5FF}";
inline constexpr char16_t kWaveProfile[] =
    u"QYT.ProfileType.Audio.Wave..{19307486-26A9-4515-A8BF-D1B9A299B41C}";
inline constexpr char16_t kWmaProfile[] =
    u"QYT.ProfileType.Audio.WindowsMedia..{8B3163B2-4DBE-4c5f-9F70-E12C8A3334D0}";
inline constexpr char16_t kWmvProfile[] =
    u"QYT.ProfileType.Video.WindowsMedia..{8FB0CA04-6467-4f69-9A30-65C6E719F6DA}";
// The three extension names are the keys of the table in CProfile::GetExtension.
inline constexpr char16_t kAudioExtension[] =
    u"QYT.ProfileExtension.Audio..{605F5F5B-0C32-4d56-8083-B1221E0078F5}";
inline constexpr char16_t kAvcExtension[] =
    u"QYT.ProfileExtension.Sablecode.AVC..{05F14512-E63D-4855-B864-7E0BFC736670}";
inline constexpr char16_t kVideoExtension[] =
    u"QYT.ProfileExtension.Video..{669F309A-FECA-43ec-AC09-F48FCADDA367}";

// The identifiers of the generic profile's two video families.
inline constexpr GUID kAvcIdentifier = MakeGuid(0x60000001, 0xE965, 0x440D, 0x9C3E, 0xE04704629F99);
// Differs from kAvcIdentifier in the first field alone, 0x7 against 0x6 in the top digit, so a
// comparison has to include that field.
inline constexpr GUID kH263Identifier =
    MakeGuid(0x70000001, 0xE965, 0x440D, 0x9C3E, 0xE04704629F99);

// The value 2 is not used. The three end states are the ones from 3 up, so a caller that polls can
// stop at 3, 4 or 5.
enum JobState : LONG
{
    enumJobState_NotStarted = 0,
    enumJobState_Running = 1,
    enumJobState_Finished = 3,
    enumJobState_Aborted = 4,
    enumJobState_Failed = 5,
};

// Picture encodings of IPicture::Encode.
enum PictureFormat : LONG
{
    // The numbers have gaps. A value outside these three makes IPicture::Encode fail, because
    // EncodePicture gives nothing for an unknown format.
    enumPictureFormat_Bmp = 1,
    enumPictureFormat_Jpeg = 2,
    enumPictureFormat_Png = 5,
};
} // namespace sablecode

// The engine's error reports.
enum SablecodeErrors : LONG
{
    // These are not HRESULTs: the errors are positive, so SUCCEEDED would accept every one of
    // them. Compare with SABLECODE_OK instead.
    SABLECODE_OK = 0,
    SABLECODE_E_NO_SOURCE = 1,   // no source, folder or file name was set
    SABLECODE_E_OPEN_SOURCE = 2, // the source cannot be opened or read as media
    SABLECODE_E_NO_STREAM = 3,   // the source has no stream the profile converts
    SABLECODE_E_NO_ENCODER = 4,  // no encoder or container for the profile
    SABLECODE_E_WRITE = 5,       // the output cannot be written
    SABLECODE_E_CONVERT = 6,     // decoding, resampling or encoding failed
    SABLECODE_E_ABORTED = 7,     // the job was aborted
    SABLECODE_E_NO_PROFILE = 8,  // no encoder profile was set
    SABLECODE_E_TIMELINE = 9,    // the timeline cannot be read, or a clip lies past its source
};

struct IJobOptions;
struct IJobStatusEntry;

// Serves both sides of a transcoder: GetSourceConfigurators and GetTargetConfigurators return this
// same type, so mixing the two up still compiles.
struct ISourceConfigurators : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0001, 0x4C0D, 0x9E00, 0x5AB1EC0DE001);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    // Slot 5, after the two reserved ones. The name picks the configurator, and the caller then
    // queries the matching interface, such as IFilesListSource for kFilesListSource.
    [[nodiscard]] virtual HRESULT GetConfigurator(BSTR name, VARIANT* configurator) = 0;

protected:
    // Not virtual, because a virtual destructor would take vtable slots and move the methods.
    // Protected, so that nobody deletes through the interface; Release ends the object's life. The
    // same goes for the interfaces below.
    ~ISourceConfigurators() = default;
};

// The path is a plain wide string here, while IFolderPath below takes a BSTR.
struct IFilesListSource : IUnknown
{
    static constexpr IID iid = MakeGuid(0xBBEBF650, 0xAFFC, 0x4CC2, 0xADB6, 0xE418EB6AA2C4);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    // index -1 appends.
    [[nodiscard]] virtual HRESULT AddFile(LONG index, LPCWSTR path) = 0;

protected:
    ~IFilesListSource() = default;
};

// Takes the timeline's content as a stream, not the path of a file.
struct ITimelineSource : IUnknown
{
    static constexpr IID iid = MakeGuid(0xEEFF1FFA, 0xB69B, 0x4420, 0xADC9, 0xBAA3DA0213BF);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    [[nodiscard]] virtual HRESULT AddTimeline(LONG index, IStream* timeline) = 0;

protected:
    ~ITimelineSource() = default;
};

// Has no reserved slots, so SetFolder is slot 3, right after IUnknown's methods.
struct IFolderPath : IUnknown
{
    static constexpr IID iid = MakeGuid(0x061E956D, 0x49AE, 0x49B8, 0x909A, 0x3EBFBE74A97E);
    [[nodiscard]] virtual HRESULT SetFolder(BSTR folder) = 0;

protected:
    ~IFolderPath() = default;
};

// Used in two places: a job's options take the settings before the start, and a status entry's
// options give the error report.
struct IJobOptions : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0002, 0x4C0D, 0x9E00, 0x5AB1EC0DE002);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    // The name is compared as zero-terminated text, so a plain wide string
    // serves as well as a BSTR.
    [[nodiscard]] virtual HRESULT GetOption(BSTR name, VARIANT* option) = 0;

protected:
    ~IJobOptions() = default;
};

// A job is set up entirely through its options, the output file name and the encoder profile among
// them.
struct ITranscodeJob : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0003, 0x4C0D, 0x9E00, 0x5AB1EC0DE003);
    SABLECODE_RESERVED(3);
    [[nodiscard]] virtual HRESULT GetOptions(IJobOptions** options) = 0;

protected:
    ~ITranscodeJob() = default;
};

// Jobs are reached in two steps: GetJobId turns an index into an id, and GetJob turns that id into
// the job. The id comes back as a BSTR, which the caller frees by the usual COM rule.
struct IJobList : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0004, 0x4C0D, 0x9E00, 0x5AB1EC0DE004);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    [[nodiscard]] virtual HRESULT GetCount(LONG* count) = 0;
    [[nodiscard]] virtual HRESULT GetJobId(LONG index, BSTR* id) = 0;
    [[nodiscard]] virtual HRESULT GetJob(BSTR id, ITranscodeJob** job) = 0;

protected:
    ~IJobList() = default;
};

// Sets the name only; the folder is given separately through IFolderPath.
struct IOutputFileNameOption : IUnknown
{
    static constexpr IID iid = MakeGuid(0x68C3A5F6, 0x3129, 0x4C5B, 0x9035, 0x4A6C59D9DE8F);
    SABLECODE_RESERVED(3);
    [[nodiscard]] virtual HRESULT SetFileName(BSTR name, LONG reserved) = 0;

protected:
    ~IOutputFileNameOption() = default;
};

// Six reserved slots put CheckProfile at 9 and SetProfile at 10.
struct IEncoderProfileOption : IUnknown
{
    static constexpr IID iid = MakeGuid(0x61FE3FFD, 0x883C, 0x4790, 0xBC69, 0x417C4A151FB7);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    // Checks that the engine can encode the profile; gives it back as the
    // job will use it.
    [[nodiscard]] virtual HRESULT CheckProfile(IUnknown* profile, IUnknown** checked) = 0;
    // Takes a bare IUnknown, so the settings have to be queried from the object; the engine's
    // profiles offer them through IProfileSettings.
    [[nodiscard]] virtual HRESULT SetProfile(IUnknown* profile) = 0;

protected:
    ~IEncoderProfileOption() = default;
};

// Two results come back: the HRESULT tells whether the call worked, and the number behind the
// pointer is the job's SablecodeErrors value.
struct IErrorReportOption : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB009C759, 0xBB1F, 0x4619, 0x918D, 0x8EC4B6532A24);
    [[nodiscard]] virtual HRESULT GetErrorReport(LONG* error) = 0;

protected:
    ~IErrorReportOption() = default;
};

// GetJobState answers with a JobState value. When that is enumJobState_Failed, the reason is found
// through GetOptions and kErrorReportOption.
struct IJobStatusEntry : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0005, 0x4C0D, 0x9E00, 0x5AB1EC0DE005);
    SABLECODE_RESERVED(3);
    [[nodiscard]] virtual HRESULT GetJobState(LONG* state) = 0;
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    [[nodiscard]] virtual HRESULT GetOptions(IJobOptions** options) = 0;

protected:
    ~IJobStatusEntry() = default;
};

// Progress is one number for the whole transcoder, while states and errors are kept per entry.
struct ITranscoderStatus : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0006, 0x4C0D, 0x9E00, 0x5AB1EC0DE006);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    // 0 to 1.
    [[nodiscard]] virtual HRESULT GetProgress(double* progress) = 0;
    [[nodiscard]] virtual HRESULT GetCount(LONG* count) = 0;
    [[nodiscard]] virtual HRESULT GetEntry(LONG index, IJobStatusEntry** entry) = 0;

protected:
    ~ITranscoderStatus() = default;
};

// Start returns before the work is done, so its HRESULT says nothing about the outcome, which has
// to be read through GetStatus. Abort likewise only asks, and the caller goes on polling until an
// end state shows.
struct ITranscoder : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0007, 0x4C0D, 0x9E00, 0x5AB1EC0DE007);
    SABLECODE_RESERVED(3);
    [[nodiscard]] virtual HRESULT GetSourceConfigurators(ISourceConfigurators** configurators) = 0;
    [[nodiscard]] virtual HRESULT GetTargetConfigurators(ISourceConfigurators** configurators) = 0;
    [[nodiscard]] virtual HRESULT GetJobs(IJobList** jobs) = 0;
    SABLECODE_RESERVED(7);
    // Starts the conversion on a thread of the engine.
    [[nodiscard]] virtual HRESULT Start() = 0;
    // Asks a running conversion to stop; it reports state 4 when it has.
    [[nodiscard]] virtual HRESULT Abort() = 0;
    [[nodiscard]] virtual HRESULT GetStatus(ITranscoderStatus** status) = 0;

protected:
    ~ITranscoder() = default;
};

// Three reserved slots put CreateTranscoder at 6. The id is text, such as kTranscoderId, and not a
// GUID.
struct ITranscoderFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0x8A7C90E7, 0x1027, 0x41CE, 0x899D, 0x917A2623E315);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    [[nodiscard]] virtual HRESULT CreateTranscoder(BSTR id, ITranscoder** transcoder) = 0;

protected:
    ~ITranscoderFactory() = default;
};

// What all profile types share. The setters are on the interface of the type, which is queried
// from the same object.
struct ITranscoderProfile : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0008, 0x4C0D, 0x9E00, 0x5AB1EC0DE008);
    // The profile's type name and its settings as text.
    [[nodiscard]] virtual HRESULT GetText(BSTR* type, BSTR* profile) = 0;
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    // What the extension sets goes into this profile's own settings, so nothing has to be handed
    // back to the profile afterwards.
    [[nodiscard]] virtual HRESULT GetExtension(BSTR name, VARIANT* extension) = 0;

protected:
    ~ITranscoderProfile() = default;
};

// The type is one of the kGenericProfile to kWmvProfile names, and it decides which type interface
// the new profile answers for.
struct IProfileFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0xF0F6E8F7, 0x5D43, 0x4103, 0x8374, 0x25153FA1220B);
    [[nodiscard]] virtual HRESULT CreateProfile(BSTR type, LONG reserved,
                                                ITranscoderProfile** profile) = 0;

protected:
    ~IProfileFactory() = default;
};

// The setters sit on the odd slots from 9 to 35, with a reserved slot between neighbours. Dropping
// a single reserved line would make a call to SetWidth land on the wrong method.
struct IGenericProfile : IUnknown
{
    static constexpr IID iid = MakeGuid(0x3A1C53C4, 0xA946, 0x4218, 0x939F, 0xB744F03318F3);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    // Slots 3 to 8 are reserved, which makes this slot 9. The GUID is passed by value.
    [[nodiscard]] virtual HRESULT SetIdentifier(GUID identifier) = 0;
    SABLECODE_RESERVED(10);
    [[nodiscard]] virtual HRESULT SetRateControl(BSTR mode) = 0;
    SABLECODE_RESERVED(12);
    [[nodiscard]] virtual HRESULT SetVideoCodec(BSTR codec) = 0;
    SABLECODE_RESERVED(14);
    [[nodiscard]] virtual HRESULT SetWidth(LONG width) = 0;
    SABLECODE_RESERVED(16);
    [[nodiscard]] virtual HRESULT SetHeight(LONG height) = 0;
    SABLECODE_RESERVED(18);
    // A double, unlike the LONG arguments around it, so that rates such as 29.97 can be given.
    [[nodiscard]] virtual HRESULT SetFrameRate(double rate) = 0;
    SABLECODE_RESERVED(20);
    [[nodiscard]] virtual HRESULT SetVideoBitRate(LONG bitRate) = 0;
    SABLECODE_RESERVED(22);
    SABLECODE_RESERVED(23);
    SABLECODE_RESERVED(24);
    SABLECODE_RESERVED(25);
    SABLECODE_RESERVED(26);
    // Five reserved slots in a row, 22 to 26, part the video setters from the audio ones and make
    // this slot 27.
    [[nodiscard]] virtual HRESULT SetAudioCodec(BSTR codec) = 0;
    SABLECODE_RESERVED(28);
    [[nodiscard]] virtual HRESULT SetAudioProfile(BSTR profile) = 0;
    SABLECODE_RESERVED(30);
    [[nodiscard]] virtual HRESULT SetSampleRate(LONG rate) = 0;
    SABLECODE_RESERVED(32);
    [[nodiscard]] virtual HRESULT SetAudioBitRate(LONG bitRate) = 0;
    SABLECODE_RESERVED(34);
    [[nodiscard]] virtual HRESULT SetChannels(LONG channels) = 0;

protected:
    ~IGenericProfile() = default;
};

// This and the next three profile types begin with seven reserved slots, so the first setter of
// each is slot 10 and the MP3 setters are 10, 12 and 14.
struct IMp3Profile : IUnknown
{
    static constexpr IID iid = MakeGuid(0xDCAF83F5, 0x0216, 0x419C, 0x9380, 0x98EA1DCE9447);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    SABLECODE_RESERVED(9);
    [[nodiscard]] virtual HRESULT SetBitRate(LONG bitRate) = 0;
    SABLECODE_RESERVED(11);
    [[nodiscard]] virtual HRESULT SetQuality(double quality) = 0;
    SABLECODE_RESERVED(13);
    [[nodiscard]] virtual HRESULT SetEncoderName(BSTR name) = 0;

protected:
    ~IMp3Profile() = default;
};

// Sample rate, channels and bits per sample, at slots 10, 12 and 14. All take one LONG, so a
// changed order would compile and store values in the wrong fields.
struct IWaveProfile : IUnknown
{
    static constexpr IID iid = MakeGuid(0x51117495, 0x1D2A, 0x4B6B, 0x9E0D, 0x67C864B684A1);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    SABLECODE_RESERVED(9);
    [[nodiscard]] virtual HRESULT SetSampleRate(LONG rate) = 0;
    SABLECODE_RESERVED(11);
    [[nodiscard]] virtual HRESULT SetChannels(LONG channels) = 0;
    SABLECODE_RESERVED(13);
    [[nodiscard]] virtual HRESULT SetBitsPerSample(LONG bits) = 0;

protected:
    ~IWaveProfile() = default;
};

// Channels come before the sample rate here, at slots 16 and 18, the reverse of IWaveProfile. Do
// not copy the order from one to the other.
struct IWmaProfile : IUnknown
{
    static constexpr IID iid = MakeGuid(0x66037725, 0x04B6, 0x4AEA, 0x89E1, 0x973016D1EA1F);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    SABLECODE_RESERVED(9);
    [[nodiscard]] virtual HRESULT SetRateControl(BSTR mode) = 0;
    SABLECODE_RESERVED(11);
    [[nodiscard]] virtual HRESULT SetBitRate(LONG bitRate) = 0;
    SABLECODE_RESERVED(13);
    [[nodiscard]] virtual HRESULT SetQuality(double quality) = 0;
    SABLECODE_RESERVED(15);
    [[nodiscard]] virtual HRESULT SetChannels(LONG channels) = 0;
    SABLECODE_RESERVED(17);
    [[nodiscard]] virtual HRESULT SetSampleRate(LONG rate) = 0;

protected:
    ~IWmaProfile() = default;
};

// The setters take the even slots from 10 to 22, and after a wider gap those from 26 to 32.
struct IWmvProfile : IUnknown
{
    static constexpr IID iid = MakeGuid(0x64356B78, 0x4217, 0x4596, 0x858C, 0x1B5BFC6262B6);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    SABLECODE_RESERVED(9);
    [[nodiscard]] virtual HRESULT SetVideoStreams(LONG count) = 0;
    SABLECODE_RESERVED(11);
    [[nodiscard]] virtual HRESULT SetVideoRateControl(BSTR mode) = 0;
    SABLECODE_RESERVED(13);
    [[nodiscard]] virtual HRESULT SetVideoBitRate(LONG bitRate) = 0;
    SABLECODE_RESERVED(15);
    [[nodiscard]] virtual HRESULT SetWidth(LONG width) = 0;
    SABLECODE_RESERVED(17);
    [[nodiscard]] virtual HRESULT SetHeight(LONG height) = 0;
    SABLECODE_RESERVED(19);
    [[nodiscard]] virtual HRESULT SetFrameRate(double rate) = 0;
    SABLECODE_RESERVED(21);
    [[nodiscard]] virtual HRESULT SetAudioRateControl(BSTR mode) = 0;
    SABLECODE_RESERVED(23);
    SABLECODE_RESERVED(24);
    SABLECODE_RESERVED(25);
    // Slot 26: three reserved slots, 23 to 25, stand before it where the other gaps have one.
    [[nodiscard]] virtual HRESULT SetQuality(double quality) = 0;
    SABLECODE_RESERVED(27);
    [[nodiscard]] virtual HRESULT SetChannels(LONG channels) = 0;
    SABLECODE_RESERVED(29);
    [[nodiscard]] virtual HRESULT SetSampleRate(LONG rate) = 0;
    SABLECODE_RESERVED(31);
    // 0 lets the engine choose.
    [[nodiscard]] virtual HRESULT SetAudioBitRate(LONG bitRate) = 0;

protected:
    ~IWmvProfile() = default;
};

// Slots 4, 6 and 8. It offers the same three settings as IWaveProfile, but works on any profile
// that hands it out.
struct IAudioExtension : IUnknown
{
    static constexpr IID iid = MakeGuid(0x605F5F5B, 0x0C32, 0x4D56, 0x8083, 0xB1221E0078F5);
    SABLECODE_RESERVED(3);
    [[nodiscard]] virtual HRESULT SetSampleRate(LONG rate) = 0;
    SABLECODE_RESERVED(5);
    [[nodiscard]] virtual HRESULT SetChannels(LONG channels) = 0;
    SABLECODE_RESERVED(7);
    [[nodiscard]] virtual HRESULT SetBitsPerSample(LONG bits) = 0;

protected:
    ~IAudioExtension() = default;
};

// Eleven reserved slots, 3 to 13, lead to the one method in use, slot 14.
struct IAvcExtension : IUnknown
{
    static constexpr IID iid = MakeGuid(0x05F14512, 0xE63D, 0x4855, 0xB864, 0x7E0BFC736670);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    SABLECODE_RESERVED(9);
    SABLECODE_RESERVED(10);
    SABLECODE_RESERVED(11);
    SABLECODE_RESERVED(12);
    SABLECODE_RESERVED(13);
    // Non-zero keeps to the baseline profile that phones decode.
    [[nodiscard]] virtual HRESULT SetBaseline(LONG baseline) = 0;

protected:
    ~IAvcExtension() = default;
};

// Slots 8, 14, 16 and 18 are in use. In the engine's class only the aspect mode is stored; the
// other three setters answer S_OK and change nothing.
struct IVideoExtension : IUnknown
{
    static constexpr IID iid = MakeGuid(0x669F309A, 0xFECA, 0x43EC, 0xAC09, 0xF48FCADDA367);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    [[nodiscard]] virtual HRESULT SetComplexity(BSTR level) = 0;
    SABLECODE_RESERVED(9);
    SABLECODE_RESERVED(10);
    SABLECODE_RESERVED(11);
    SABLECODE_RESERVED(12);
    SABLECODE_RESERVED(13);
    // "Keep" keeps the source's aspect ratio, bordering the picture.
    [[nodiscard]] virtual HRESULT SetAspectMode(BSTR mode) = 0;
    SABLECODE_RESERVED(15);
    [[nodiscard]] virtual HRESULT SetSeekable(LONG seekable) = 0;
    SABLECODE_RESERVED(17);
    [[nodiscard]] virtual HRESULT SetIndexed(LONG indexed) = 0;

protected:
    ~IVideoExtension() = default;
};

// Operations can be added but not taken out, so a picture to be encoded at several sizes gets one
// more resize each time, and the newest counts.
struct IPictureOperationList : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0009, 0x4C0D, 0x9E00, 0x5AB1EC0DE009);
    [[nodiscard]] virtual HRESULT Add(IUnknown* operation) = 0;

protected:
    ~IPictureOperationList() = default;
};

// Crosses the interface by pointer in GetSize, so the order and type of the two fields are part of
// the contract.
struct PictureSize
{
    LONG width;
    LONG height;
};

// Encode is slot 3, and five reserved slots put GetOperations at 9 and GetSize at 10.
struct IPicture : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x000A, 0x4C0D, 0x9E00, 0x5AB1EC0DE00A);
    // Writes the picture, its operations applied, in the format.
    [[nodiscard]] virtual HRESULT Encode(LONG format, IStream* output) = 0;
    SABLECODE_RESERVED(4);
    SABLECODE_RESERVED(5);
    SABLECODE_RESERVED(6);
    SABLECODE_RESERVED(7);
    SABLECODE_RESERVED(8);
    [[nodiscard]] virtual HRESULT GetOperations(IPictureOperationList** operations) = 0;
    [[nodiscard]] virtual HRESULT GetSize(PictureSize* size) = 0;

protected:
    ~IPicture() = default;
};

// Takes any stream the engine can read as a timeline or as a picture file; the caller does not say
// which it is.
struct IPictureCodec : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB7B174E1, 0x9BB3, 0x471A, 0x9BF4, 0x167D198646C0);
    [[nodiscard]] virtual HRESULT Decode(IStream* input, IPicture** picture) = 0;

protected:
    ~IPictureCodec() = default;
};

// GetOperation is slot 5 and takes a plain wide string. The object comes back directly as
// IUnknown, not inside a VARIANT as in the other lookups by name.
struct IPictureOperations : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB5F96289, 0x9DD7, 0x4EC7, 0xB50E, 0xD286927A3DC1);
    SABLECODE_RESERVED(3);
    SABLECODE_RESERVED(4);
    [[nodiscard]] virtual HRESULT GetOperation(LPCWSTR name, IUnknown** operation) = 0;

protected:
    ~IPictureOperations() = default;
};

// To have an effect it must be added to the list from IPicture::GetOperations. One object may be
// added to several pictures, which then share its size.
struct IResizeOperation : IUnknown
{
    static constexpr IID iid = MakeGuid(0x1EB6E211, 0x67B4, 0x4D6C, 0x8974, 0x37E1BD89EF0D);
    [[nodiscard]] virtual HRESULT SetSize(LONG width, LONG height) = 0;
    SABLECODE_RESERVED(4);
    // -1 chooses the best filter.
    [[nodiscard]] virtual HRESULT SetFilter(LONG filter) = 0;

protected:
    ~IResizeOperation() = default;
};

#undef SABLECODE_RESERVED

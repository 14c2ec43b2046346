/*
 * Answers questions about media files from a database, and falls back to a reader when no stored
 * row matches. A call first resolves the path and settles the file's time and size, which together
 * form the database key; on a miss it picks a reader by context kind and extension, then saves
 * what was read. Init must succeed before the file queries, since they use the database and
 * readers unchecked. Batches run single queries in a loop inside one database batch, and tasks
 * report through a callback.
 */
#include "lib/metadata/Tagwell.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/CacheDepth.h"
#include "lib/metadata/PinnedLibrary.h"
#include "lib/metadata/PluginFile.h"
#include "lib/metadata/TagwellLog.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"

#include <new>
#include <string_view>
#include <vector>

namespace
{
// The last characters of the path, letter case ignored.
bool EndsWith(const WCHAR* path, std::u16string_view tail)
{
    const std::size_t length = platform::base::WideLength(path);
    // The length test comes first, as the unsigned subtraction would wrap on a short path. For
    // "a.mp3" and ".mp3" the comparison starts at 5 - 4 = 1.
    return length >= tail.size() &&
           platform::base::EqualsAsciiNoCase(
               std::u16string_view(path + length - tail.size(), tail.size()), tail);
}

// Tested after each item, so a slow file can carry a batch past this limit.
constexpr DWORD kBatchMilliseconds = 3000;
constexpr INT kReadAheadFiles = 32;

// A path or a file name goes into a record whole or not at all: cut, it
// would name another file.
template <std::size_t N>
void PutWhole(WCHAR (&field)[N], std::u16string_view text)
{
    [[maybe_unused]] const bool whole = platform::base::CopyWhole(field, text);
}

// The path the PC's readers open: a file reached through the device
// plug-in (a mass-storage phone's, its path below the phone's drive) is
// read where the plug-in resolved it.
const WCHAR* PathForPcReaders(const DeviceFileContext* context, const WCHAR* path,
                              const std::u16string& resolved)
{
    // Falls back to the path as given when the plug-in could not resolve it. The pointer may
    // belong to resolved, which must outlive its use.
    return context != nullptr && context->kind != 0 && !resolved.empty() ? resolved.c_str() : path;
}
} // namespace

std::u16string NewGuidText()
{
    return platform::base::GuidToString(platform::base::CreateGuid());
}

CTagwell::~CTagwell()
{
    // Uninit leaves the cover art extractor alone, so it survives a repeated Init and is released
    // here.
    Uninit();
    if (m_pCoverArt != nullptr)
    {
        m_pCoverArt->Release();
        m_pCoverArt = nullptr;
    }
}

BOOL CTagwell::LoadPlugins()
{
    // Pairs each member's address with its library name, so one loop can fill the members and skip
    // those already loaded.
    const struct
    {
        HMODULE* module;
        const char16_t* name;
    } modules[] = {{&m_hDevicePlugin, u"Cardsift_wpd.Dll"},
                   {&m_hPcPlugin, u"Cardsift_win.Dll"},
                   {&m_hPhotoEditor, u"Snapwright.dll"}};
    for (const auto& module : modules)
    {
        if (*module.module == nullptr)
        {
            *module.module = LoadPinnedLibrary(module.name);
        }
    }
    m_nCacheDepth = ReadCacheDepth();
    // All three are needed. After a partial failure the loaded ones stay in their members until
    // Uninit frees them.
    return m_hDevicePlugin != nullptr && m_hPcPlugin != nullptr && m_hPhotoEditor != nullptr;
}

BOOL CTagwell::Init(const WCHAR* baseFolder)
{
    // Starts from an empty state, so Init may be called again. If a later step fails, what was
    // built remains until the next Init or Uninit.
    Uninit();
    if (baseFolder == nullptr || !LoadPlugins())
    {
        return FALSE;
    }
    std::u16string base(baseFolder,
                        std::min<std::size_t>(platform::base::WideLength(baseFolder), 259));
    // Adds a separator only where one is lacking: "C:/Media" and "C:/Media/" both give
    // "C:/Media/ThumbCache/". An empty base gives the relative "ThumbCache/".
    if (!base.empty() && base.back() != u'/')
    {
        base += u'/';
    }
    m_strCacheFolder = base + u"ThumbCache/";
    m_pPhotoReader = std::make_unique<CPhotoMetadata>();
    m_pAudioReader = std::make_unique<CAudioMetadata>();
    // This reader and the device reader are handed plug-in handles, so both are made after
    // LoadPlugins.
    m_pInHouseReader = std::make_unique<CWQMMetadata>(m_hPcPlugin);
    m_pDatabase = std::make_unique<CMetadataStorekeep>(baseFolder);
    m_pCDReader = std::make_unique<CCDMetadata>(m_strCacheFolder.c_str());
    m_pDeviceReader = std::make_unique<CMTPMetadata>(m_hDevicePlugin);
    // Stops at the first reader or database that fails; those after it are not initialised.
    return m_pPhotoReader->Init() && m_pAudioReader->Init() && m_pInHouseReader->Init() &&
           m_pDatabase->Init() && m_pCDReader->Init() && m_pDeviceReader->Init();
}

void CTagwell::Uninit()
{
    // Readers go before the modules, because two of them were given module handles and must not
    // outlast them.
    m_pPhotoReader.reset();
    m_pAudioReader.reset();
    m_pInHouseReader.reset();
    m_pCDReader.reset();
    m_pDatabase.reset();
    m_pDeviceReader.reset();
    for (HMODULE* module : {&m_hDevicePlugin, &m_hPcPlugin, &m_hPhotoEditor})
    {
        if (*module != nullptr)
        {
            platform::module::FreeLibrary(*module);
            *module = nullptr;
        }
    }
}

void CTagwell::SetCallback(ThreadAdapterCallback callback, DWORD userData)
{
    // The callback may be null, in which case RunTask reports to nobody; userData is handed back
    // to it unchanged.
    m_pCallback = callback;
    m_dwUserData = userData;
}

bool CTagwell::IsEditableAudioExtension(const WCHAR* path)
{
    for (const char16_t* extension : {u".wma", u".mp3", u".m4a", u".ogg"})
    {
        if (EndsWith(path, extension))
        {
            return true;
        }
    }
    return false;
}

void CTagwell::ClassifyExtension(const WCHAR* path, bool* picture, bool* mp3OrWma)
{
    *picture = false;
    *mp3OrWma = false;
    // The shortest extension has four units, so a shorter path leaves both flags false.
    if (platform::base::WideLength(path) < 4)
    {
        return;
    }
    for (const char16_t* extension :
         {u".jpg", u".bmp", u".gif", u".tif", u".png", u".jpeg", u".tiff"})
    {
        *picture = *picture || EndsWith(path, extension);
    }
    *mp3OrWma = EndsWith(path, u".mp3") || EndsWith(path, u".wma");
}

bool CTagwell::IsCDRipUri(const WCHAR* path)
{
    // The scheme is looked for anywhere in the path, not just at its start.
    return path != nullptr &&
           std::u16string_view(path).find(kCDRipScheme) != std::u16string_view::npos;
}

HMODULE CTagwell::PluginFor(const DeviceFileContext* context) const
{
    // Any kind other than 0 selects the device plug-in. The choice of reader is narrower: only
    // kind 1 goes to the device reader, while other kinds are opened here but read by the PC's
    // readers.
    return context != nullptr && context->kind != 0 ? m_hDevicePlugin : m_hPcPlugin;
}

std::u16string CTagwell::ResolvePath(const DeviceFileContext* context, const WCHAR* path)
{
    if (context != nullptr && context->kind != 0)
    {
        CPluginFile file(m_hDevicePlugin, context, path);
        // Empty when the plug-in cannot open or resolve the file, so callers must cope with an
        // empty path.
        return file.ResolvedPath();
    }
    // Whole: a path cut to a record's 260 units would name another file.
    return std::u16string(path, platform::base::WideLength(path));
}

BOOL CTagwell::GetFileStat(const DeviceFileContext* context, const WCHAR* path, FILETIME* time,
                           UINT64* size)
{
    *size = 0;
    CPluginFile file(PluginFor(context), context, path);
    // A failed measurement is reported with size 0, and the time is left as it was.
    if (!file.Stat(size, time))
    {
        *size = 0;
        return FALSE;
    }
    return TRUE;
}

CTagwell::FileState CTagwell::StateOf(const DeviceFileContext* context, const WCHAR* path,
                                      DATE time, DWORD sizeLow, DWORD sizeHigh)
{
    // The caller's time keeps its fraction of a second, as the file's own does.
    FileState state;
    // The caller's figures spare opening the file, but are taken only if the time is not zero, the
    // size is not zero and the time converts. An empty file is therefore measured each time.
    if (time != 0 && (sizeLow != 0 || sizeHigh != 0) && FileTimeOfDate(time, &state.time))
    {
        // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and
        // low 2 give 4294967298.
        state.size = (static_cast<UINT64>(sizeHigh) << 32) | sizeLow;
    }
    else if (!GetFileStat(context, path, &state.time, &state.size))
    {
        state = FileState{}; // a file that cannot be measured matches no row
    }
    return state;
}

BOOL CTagwell::TestDRM(const DeviceFileContext* context, const WCHAR* path)
{
    CPluginFile file(PluginFor(context), context, path);
    return file.IsProtected() ? TRUE : FALSE;
}

HRESULT CTagwell::GetMetadata(const DeviceFileContext* context, const WCHAR* path, DATE time,
                              DWORD sizeLow, DWORD sizeHigh, MetadataRecord* record)
{
    if (path == nullptr || record == nullptr)
    {
        return E_INVALIDARG;
    }
    *record = MetadataRecord{};
    // Rip addresses are answered by the CD reader before any path is resolved, and their records
    // are not stored.
    if (IsCDRipUri(path))
    {
        return m_pCDReader->GetMetadata(context, path, record, nullptr, nullptr, nullptr, nullptr);
    }
    // Null unless debug logging is on, which is why each use below is guarded.
    Ledgerline::ILogger* logger = TagwellLogsDebug() ? TagwellLogger() : nullptr;
    if (logger != nullptr)
    {
        logger->Debug(u"GetMetadata Enter...");
        logger->Debug(u"----------- File:%s", path);
    }
    const std::u16string resolved = ResolvePath(context, path);
    // The state is taken with the path as given, as the plug-in expects it, while the database is
    // keyed by the resolved one.
    const FileState state = StateOf(context, path, time, sizeLow, sizeHigh);
    WCHAR fileName[MAX_PATH];
    SplitPath(resolved.c_str(), fileName, nullptr, nullptr);
    const bool editable = IsEditableAudioExtension(resolved.c_str());
    const bool deviceFile = context != nullptr && context->kind == 1;
    GeneralStreamInfo general{};
    ImageStreamInfo image{};
    AudioStreamList audio;
    VideoStreamList video;
    // A hit skips every reader. The time and size must be the same ones used in the save below, or
    // the row would not be found again.
    if (m_pDatabase->LoadMetadata(record, resolved.c_str(), state.time, state.size))
    {
        record->fromCache = 1;
    }
    else if (deviceFile)
    {
        // A file the device reader cannot read keeps at least its name as its title.
        if (FAILED(m_pDeviceReader->GetMetadata(context, path, record, &general, &image, &audio,
                                                &video)) ||
            record->title[0] == 0)
        {
            PutWhole(record->title, fileName);
        }
    }
    else
    {
        bool picture = false;
        bool mp3OrWma = false;
        ClassifyExtension(resolved.c_str(), &picture, &mp3OrWma);
        const WCHAR* readable = PathForPcReaders(context, path, resolved);
        // The in-house reader is tried first for all files; the audio reader steps in only for
        // .mp3 and .wma. If both fail, the file name still becomes the title below.
        if (FAILED(m_pInHouseReader->GetMetadata(context, readable, record, &general, &image,
                                                 &audio, &video)) &&
            mp3OrWma)
        {
            if (FAILED(m_pAudioReader->GetMetadata(context, readable, record, &general, &image,
                                                   &audio, &video)))
            {
                if (logger != nullptr)
                {
                    logger->Debug(u"no reader took the file's tags");
                }
            }
        }
        // Pictures are spared the protection test, which opens the file once more.
        if (!picture)
        {
            record->isDRM = TestDRM(context, path);
        }
        // A title read from the file is kept only for unprotected audio of an editable type. A
        // .wav or a protected .wma gets its file name instead, even if a title was read.
        if (record->title[0] != 0 && record->isDRM == 0 && editable)
        {
            record->hasTitle = 1;
        }
        else
        {
            record->hasTitle = 0;
            PutWhole(record->title, fileName);
        }
        PutWhole(record->filePath, resolved);
    }
    // Worked out for cached and fresh records alike, from the extension and the protection flag.
    record->canEditing = editable && record->isDRM == 0 ? 1 : 0;
    if (record->fromCache == 0)
    {
        // The answer is the record either way; one that could not be kept
        // is read again next time (a batch reports it at its end).
        [[maybe_unused]] const BOOL kept = m_pDatabase->SaveMetadata(
            record, resolved.c_str(), state.time, state.size, &general, &image, &audio, &video);
    }
    record->version = MEDIA_RECORD_VERSION;
    if (logger != nullptr)
    {
        logger->Debug(u"GetMetadata Leave...");
    }
    // A file that no reader understood also ends here, so success does not mean that tags were
    // found.
    return S_OK;
}

HRESULT CTagwell::GetMetadataFromCache(const DeviceFileContext* context, const WCHAR* path,
                                       DATE time, DWORD sizeLow, DWORD sizeHigh,
                                       MetadataRecord* record)
{
    if (path == nullptr || record == nullptr)
    {
        return E_INVALIDARG;
    }
    *record = MetadataRecord{};
    if (IsCDRipUri(path))
    {
        return m_pCDReader->GetMetadata(context, path, record, nullptr, nullptr, nullptr, nullptr);
    }
    const std::u16string resolved = ResolvePath(context, path);
    const FileState state = StateOf(context, path, time, sizeLow, sizeHigh);
    // A miss runs no reader and stores nothing. The call still succeeds, and fromCache tells the
    // caller which case it was.
    record->fromCache =
        m_pDatabase->LoadMetadata(record, resolved.c_str(), state.time, state.size) ? 1 : 0;
    record->canEditing = IsEditableAudioExtension(resolved.c_str()) && record->isDRM == 0 ? 1 : 0;
    return S_OK;
}

HRESULT CTagwell::GetMetadatas(const DeviceFileContext* context, const WCHAR* const* paths,
                               const DATE* times, const DWORD* sizes, INT count, INT maxExtractions,
                               MetadataRecord* records, INT* done)
{
    // Cleared before the other arguments are checked, so a refused call reports no items done.
    if (done != nullptr)
    {
        *done = 0;
    }
    if (paths == nullptr || records == nullptr || done == nullptr)
    {
        return E_FAIL;
    }
    const DWORD start = platform::base::GetTickCount();
    INT extractions = 0;
    // The batch's rows are written at its end, in one transaction.
    m_pDatabase->BeginBatch();
    // The flag is looked at between items; an item under way is finished first. The loop is left
    // only by its condition or a break, so EndBatch below is reached.
    for (INT i = 0; i < count && !m_bCancelled; ++i)
    {
        // The database rows of the next files in one look-up (a file on a
        // device has its path resolved by the plug-in, one at a time).
        if (i % kReadAheadFiles == 0 && (context == nullptr || context->kind == 0))
        {
            std::vector<std::u16string> ahead;
            for (INT j = i; j < count && j < i + kReadAheadFiles; ++j)
            {
                // Null paths and rip addresses are left out because GetMetadata does not look them
                // up in the database.
                if (paths[j] != nullptr && !IsCDRipUri(paths[j]))
                {
                    ahead.push_back(ResolvePath(context, paths[j]));
                }
            }
            m_pDatabase->ReadAhead(ahead);
        }
        // An item that fails keeps its record as the call left it; the
        // batch goes on.
        [[maybe_unused]] const HRESULT item =
            GetMetadata(context, paths[i], times != nullptr ? times[i] : 0.0,
                        sizes != nullptr ? sizes[2 * i] : 0,
                        sizes != nullptr ? sizes[2 * i + 1] : 0, &records[i]);
        // Counts failed items too, so a caller can go on from this index without meeting the same
        // file again.
        ++*done;
        // Unsigned subtraction holds across a wrap of the tick counter: from 0xFFFFFF00 to 0x100
        // is 512 milliseconds. Testing after the item guarantees progress of at least one file per
        // call.
        if (static_cast<DWORD>(platform::base::GetTickCount() - start) > kBatchMilliseconds)
        {
            break;
        }
        // Cached answers do not count. With a limit of 5 the batch stops after the fifth
        // extraction; a limit of 0 or 1 stops it after the first.
        if (records[i].fromCache == 0 && ++extractions >= maxExtractions)
        {
            break;
        }
    }
    // Records the batch could not keep are read again next time; the
    // caller hears that they were not kept.
    return m_pDatabase->EndBatch() ? S_OK : E_FAIL;
}

HRESULT CTagwell::GetStreamInfo(const DeviceFileContext* context, const WCHAR* path, DATE time,
                                DWORD sizeLow, DWORD sizeHigh, StreamInfoRecord* record)
{
    if (path == nullptr || record == nullptr)
    {
        return E_INVALIDARG;
    }
    *record = StreamInfoRecord{};
    const std::u16string resolved = ResolvePath(context, path);
    const FileState state = StateOf(context, path, time, sizeLow, sizeHigh);
    PutWhole(record->metadata.filePath, resolved);
    AudioStreamList audio;
    VideoStreamList video;
    HRESULT hr =
        m_pDatabase->LoadStreamInfo(&record->metadata.mediaType, &record->general, resolved.c_str(),
                                    state.time, state.size, &record->image, &audio, &video);
    if (FAILED(hr))
    {
        // Drops anything a failed load left in the lists, so the reader starts with empty ones.
        audio.clear();
        video.clear();
        const bool deviceFile = context != nullptr && context->kind == 1;
        CBaseMetadata* reader = deviceFile ? static_cast<CBaseMetadata*>(m_pDeviceReader.get())
                                           : m_pInHouseReader.get();
        // The device reader needs the path as the device knows it; the PC reader needs one it can
        // open itself.
        const WCHAR* readable = deviceFile ? path : PathForPcReaders(context, path, resolved);
        hr = reader->GetStreamInfo(context, readable, &record->metadata, &record->general,
                                   &record->image, &audio, &video);
        if (FAILED(hr))
        {
            // Any reader error becomes E_FAIL; the record already holds the resolved path by then.
            return E_FAIL;
        }
        // Records that could not be kept are read again next time.
        [[maybe_unused]] const BOOL kept = m_pDatabase->SaveStreamInfo(
            resolved.c_str(), state.time, state.size, record->general, record->image, audio, video);
        hr = S_OK;
    }
    // The record has room for a fixed number of streams, so extra ones are dropped here, though
    // the database was given the full lists. Unused places stay zero.
    for (std::size_t i = 0; i < audio.size() && i < kMaxStreamRecords; ++i)
    {
        record->audio[i] = audio[i];
    }
    for (std::size_t i = 0; i < video.size() && i < kMaxStreamRecords; ++i)
    {
        record->video[i] = video[i];
    }
    return hr;
}

BOOL CTagwell::IsDRM(const DeviceFileContext* context, const WCHAR* path, DATE time, DWORD sizeLow,
                     DWORD sizeHigh)
{
    if (path == nullptr)
    {
        return FALSE;
    }
    const std::u16string resolved = ResolvePath(context, path);
    const FileState state = StateOf(context, path, time, sizeLow, sizeHigh);
    MetadataRecord scratch{};
    // A stored row spares opening the file. On a miss the plug-in is asked directly and the answer
    // is not stored.
    if (m_pDatabase->LoadMetadata(&scratch, resolved.c_str(), state.time, state.size))
    {
        return scratch.isDRM;
    }
    return TestDRM(context, path);
}

double CTagwell::GetDuration(const DeviceFileContext* context, const WCHAR* path)
{
    if (path == nullptr)
    {
        return 0.0;
    }
    // A path ending in .xml is taken as a timeline, whose length comes from a COM component
    // instead of the metadata readers.
    if (EndsWith(path, u".xml"))
    {
        ITimelineDuration* timeline = nullptr;
        if (FAILED(platform::com::CoCreateInstance(CLSID_QYTimelineDuration, nullptr, CLSCTX_ALL,
                                                   ITimelineDuration::iid,
                                                   reinterpret_cast<void**>(&timeline))))
        {
            return 0.0;
        }
        platform::com::Bstr name(path);
        LONGLONG milliseconds = 0;
        const HRESULT hr = timeline->GetDuration(name.Get(), &milliseconds);
        // Released before the outcome is examined, so success and failure both let go of the
        // component.
        timeline->Release();
        return SUCCEEDED(hr) ? static_cast<double>(milliseconds) / 1000.0 : 0.0;
    }
    MetadataRecord record{};
    // Zero time and size make the file be measured. This is a full metadata query, so it may
    // extract the file and store the result.
    return SUCCEEDED(GetMetadata(context, path, 0.0, 0, 0, &record)) ? record.durationPrecise : 0.0;
}

UINT64 CTagwell::GetFileSize(const DeviceFileContext* context, const WCHAR* path)
{
    FILETIME time{};
    UINT64 size = 0;
    // Zero stands for an empty file as well as for a null path or a file that cannot be measured.
    return path != nullptr && GetFileStat(context, path, &time, &size) ? size : 0;
}

HRESULT CTagwell::GetGenreList(WCHAR* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
    {
        return E_INVALIDARG;
    }
    // Usable before Init as well: a missing or closed database gives E_FAIL.
    return m_pDatabase != nullptr && m_pDatabase->IsOpen() ? m_pDatabase->GetGenreList(buffer, size)
                                                           : E_FAIL;
}

// TRUE means the task was handled, not that it succeeded; the outcome is in the result passed to
// the callback. FALSE means there was no memory for a result, and the callback is not called.
BOOL CTagwell::RunTask(const MetadataTaskItem* item)
{
    MetadataTaskResult* result = new (std::nothrow) MetadataTaskResult{};
    if (result == nullptr)
    {
        return FALSE;
    }
    if (m_bCancelled)
    {
        result->status = METADATA_TASK_FAILED;
        result->detail = E_ABORT;
    }
    else if (item == nullptr)
    {
        result->status = METADATA_TASK_FAILED;
        result->detail = METADATA_TASK_NO_ITEM;
    }
    else if (item->kind == enumMetadataTaskKind_AlbumArt ||
             item->kind == enumMetadataTaskKind_CDMetadata)
    {
        // Works on a copy, so both texts can be terminated without changing the caller's item.
        MetadataTaskItem bounded = *item;
        bounded.path[MAX_PATH - 1] = 0;
        bounded.driveNames[MAX_PATH - 1] = 0;
        const HRESULT hr = item->kind == enumMetadataTaskKind_AlbumArt
                               ? GetAlbumArt(bounded.path)
                               : GetCDMetadata(bounded.driveNames, result->xmlPath);
        // Only S_OK counts as success; other success codes such as S_FALSE are reported as failed.
        result->status = hr == S_OK ? METADATA_TASK_SUCCEEDED : METADATA_TASK_FAILED;
        // A cancel that arrives during the work is named as the cause only if the work failed; a
        // finished task stays a success.
        if (m_bCancelled && hr != S_OK)
        {
            result->detail = E_ABORT;
        }
    }
    if (m_pCallback != nullptr)
    {
        // The result travels as an integer holding its address. It is deleted as soon as the
        // callback returns, so the receiver must copy what it needs and must not free or keep it.
        m_pCallback(m_dwUserData, static_cast<DWORD>(result->status), 0,
                    static_cast<INT64>(reinterpret_cast<std::intptr_t>(result)));
    }
    delete result;
    return TRUE;
}

/*
 * Reads objects of a portable device through functions bound at run time from Portawrap.dll.
 * CPortawrap is the one shared holder of those functions and of an instance for each device id,
 * and CPortableFile keeps the device path, the object id and the open stream. The file's methods
 * take the shared lock before they call the library, so transfers from different handles wait for
 * one another. Opening looks up the object's record first, which also reconnects the device if
 * needed, and then creates the stream that Read and Seek use until Close destroys it.
 */
#include "outside/Cardsift/CardsiftPortable.h"

#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/module/library.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace Cardsift
{
namespace
{
// The portable-device library's file record, in its fixed layout.
#pragma pack(push, 4)
struct DeviceFileInfo
{
    std::int32_t lIsFolder;
    WCHAR wszName[260];
    WCHAR wszFullPath[260];
    std::uint32_t ulSizeHigh;
    std::uint32_t ulSizeLow;
    std::int32_t lDrmState; // 0 none, 1 protected, 2 unknown
    double dLastWriteTime;  // OLE automation dates
    double dCreationTime;
    std::int32_t lIsHidden;
    std::int32_t lReserved;
};
#pragma pack(pop)
// The record is filled by the library, so its layout must not shift: 4 + 520 + 520 + 3 * 4 = 1056
// bytes come before the first date, and two dates and two integers bring it to 1080.
static_assert(sizeof(DeviceFileInfo) == 1080 && offsetof(DeviceFileInfo, dLastWriteTime) == 1056);

constexpr std::int32_t kDirectionDeviceToPc = 3;
// NWPD_StreamCreateEx's stream of an object's data read in blocks through
// partial-object reads, for songs and videos too (NWPD_StreamCreate refuses
// those).
constexpr std::int32_t kStreamBlockReads = 3;

using PFN_Create = void* (*)(std::int32_t*);
using PFN_SetCurrent = std::int32_t (*)(void*, const WCHAR*, std::int32_t);
using PFN_GetFileById = std::int32_t (*)(void*, const WCHAR*, DeviceFileInfo*);
using PFN_StreamCreateEx = std::int32_t (*)(void*, const WCHAR*, void**, std::uint32_t*,
                                            std::int32_t);
using PFN_StreamDestroy = std::int32_t (*)(void*, void*);
using PFN_Read = std::int32_t (*)(void*, void*, std::uint32_t, void*, std::uint32_t,
                                  std::uint32_t*);
using PFN_Seek = std::int32_t (*)(void*, void*, LONG, LONG, std::int32_t, std::uint64_t*);
using PFN_GetSpeed = ULONG (*)(std::int32_t);

// The library, its instances per device and the lock every call holds.
class CPortawrap
{
public:
    static CPortawrap& Instance()
    {
        static CPortawrap library;
        return library;
    }

    std::mutex& Lock() { return m_lock; }
    // m_pGetFileById is stored last and only if the other functions were found, so this one
    // pointer tells whether all of them can be called.
    bool Loaded() const { return m_pGetFileById != nullptr; }

    // The device's instance, made current on first use; null when the
    // library cannot make one. Called under the lock.
    void* Device(const std::u16string& deviceId, bool reopen)
    {
        if (!Loaded())
        {
            return nullptr;
        }
        auto it = m_devices.find(deviceId);
        if (it == m_devices.end())
        {
            std::int32_t code = -1;
            void* instance = m_pCreate(&code);
            if (instance == nullptr)
            {
                return nullptr;
            }
            it = m_devices.emplace(deviceId, instance).first;
            // A new instance belongs to no device yet, so the step below must run for it whatever
            // the caller asked.
            reopen = true;
        }
        if (reopen && m_pSetCurrent(it->second, deviceId.c_str(), 0) != 0)
        {
            return nullptr;
        }
        return it->second;
    }

    // The object's record; the device is opened again once when it fails.
    bool FileInfo(const std::u16string& deviceId, const std::u16string& puid, DeviceFileInfo& info)
    {
        // The first pass uses the instance as it stands, and the second makes the device current
        // again before asking once more. The caller must hold the lock.
        for (bool reopen : {false, true})
        {
            void* device = Device(deviceId, reopen);
            if (device != nullptr && m_pGetFileById(device, puid.c_str(), &info) == 0)
            {
                return true;
            }
        }
        return false;
    }

    // These may be null when the library did not load. Callers reach them only after FileInfo has
    // succeeded, with a stream already open, or after testing Loaded.
    PFN_StreamCreateEx m_pStreamCreateEx = nullptr;
    PFN_StreamDestroy m_pStreamDestroy = nullptr;
    PFN_Read m_pRead = nullptr;
    PFN_Seek m_pSeek = nullptr;
    PFN_GetSpeed m_pGetSpeed = nullptr;

private:
    CPortawrap()
    {
        using platform::module::GetProc;
        HMODULE module = platform::module::LoadLibrary(u"Portawrap.dll");
        m_pCreate = GetProc<PFN_Create>(module, "NWPD_Create");
        m_pSetCurrent = GetProc<PFN_SetCurrent>(module, "NWPD_SetCurrent");
        m_pStreamCreateEx = GetProc<PFN_StreamCreateEx>(module, "NWPD_StreamCreateEx");
        m_pStreamDestroy = GetProc<PFN_StreamDestroy>(module, "NWPD_StreamDestory");
        m_pRead = GetProc<PFN_Read>(module, "NWPD_Read");
        m_pSeek = GetProc<PFN_Seek>(module, "NWPD_Seek");
        m_pGetSpeed = GetProc<PFN_GetSpeed>(module, "NWPD_GetSpeed");
        const auto getFileById = GetProc<PFN_GetFileById>(module, "NWPD_GetFileById");
        // Usable only whole.
        if (m_pCreate && m_pSetCurrent && m_pStreamCreateEx && m_pStreamDestroy && m_pRead &&
            m_pSeek && m_pGetSpeed)
        {
            m_pGetFileById = getFileById;
        }
    }

    std::mutex m_lock;
    PFN_Create m_pCreate = nullptr;
    PFN_SetCurrent m_pSetCurrent = nullptr;
    PFN_GetFileById m_pGetFileById = nullptr;
    std::map<std::u16string, void*> m_devices;
};

std::u16string DeviceIdOf(const std::u16string& devicePath)
{
    // The path must begin with the prefix; one shorter than it makes substr throw.
    return devicePath.substr(kPortableDevicePrefix.size());
}

// Turns an OLE date into the 64-bit file time of the status record. A date of 0.0 is taken as not
// set, and it gives 0 just as a failed conversion does.
UINT64 FileTimeBitsOf(double date)
{
    SYSTEMTIME calendar{};
    FILETIME time{};
    return date != 0.0 && platform::base::VariantTimeToSystemTime(date, &calendar) &&
                   platform::base::SystemTimeToFileTime(calendar, &time)
               ? platform::base::FileTimeToUInt64(time)
               : 0;
}
} // namespace

CPortableFile::CPortableFile(std::u16string devicePath, std::u16string puid)
    : m_strDevicePath(std::move(devicePath)), m_strPuid(std::move(puid))
{
}

CPortableFile::~CPortableFile()
{
    Close();
}

bool CPortableFile::Open(bool forWriting, INT mode)
{
    CPortawrap& library = CPortawrap::Instance();
    std::lock_guard guard(library.Lock());
    DeviceFileInfo info{};
    // The cheap tests come first, so a request to write or a second open never reaches the device.
    // Folders have a record too, but no data to stream.
    if (forWriting || m_pStream != nullptr ||
        !library.FileInfo(DeviceIdOf(m_strDevicePath), m_strPuid, info) || info.lIsFolder != 0)
    {
        return false;
    }
    // FileInfo has just succeeded with this device, so its instance is ready and need not be made
    // current again.
    void* device = library.Device(DeviceIdOf(m_strDevicePath), false);
    std::uint32_t optimal = 0;
    if (device == nullptr || library.m_pStreamCreateEx(device, m_strPuid.c_str(), &m_pStream,
                                                       &optimal, kStreamBlockReads) != 0)
    {
        // The library may have stored something here before failing. Left in place, it would look
        // like an open stream to Read and be destroyed by Close.
        m_pStream = nullptr;
        return false;
    }
    // Kept only for a successful open; SeekProperty decides by it.
    m_nMode = mode;
    return true;
}

void CPortableFile::Close()
{
    // Tested before the library is touched, so destroying a file that was never opened does not
    // load it.
    if (m_pStream != nullptr)
    {
        CPortawrap& library = CPortawrap::Instance();
        std::lock_guard guard(library.Lock());
        library.m_pStreamDestroy(library.Device(DeviceIdOf(m_strDevicePath), false), m_pStream);
        m_pStream = nullptr;
    }
}

bool CPortableFile::Read(void* buffer, UINT count, UINT* read)
{
    if (m_pStream == nullptr)
    {
        return false;
    }
    // Answered here as a success with no bytes, without a trip to the device.
    if (count == 0)
    {
        *read = 0;
        return true;
    }
    CPortawrap& library = CPortawrap::Instance();
    std::lock_guard guard(library.Lock());
    std::uint32_t done = 0;
    if (library.m_pRead(library.Device(DeviceIdOf(m_strDevicePath), false), m_pStream, 0, buffer,
                        count, &done) != 0)
    {
        return false;
    }
    *read = done;
    return true;
}

bool CPortableFile::Seek(INT64 offset, INT origin, UINT64* position)
{
    if (m_pStream == nullptr || origin < 0 || origin > 2)
    {
        return false;
    }
    CPortawrap& library = CPortawrap::Instance();
    std::lock_guard guard(library.Lock());
    // The library takes the offset as two 32-bit halves. 4294967301 splits into low 5 and high 1,
    // while -1 gives -1 in both, so negative offsets keep their meaning.
    const auto bits = static_cast<std::uint64_t>(offset);
    std::uint64_t at = 0;
    if (library.m_pSeek(library.Device(DeviceIdOf(m_strDevicePath), false), m_pStream,
                        static_cast<LONG>(bits & 0xFFFFFFFFu), static_cast<LONG>(bits >> 32),
                        origin, &at) != 0)
    {
        return false;
    }
    if (position != nullptr)
    {
        *position = at;
    }
    return true;
}

bool CPortableFile::Stat(PluginFileStat& stat)
{
    CPortawrap& library = CPortawrap::Instance();
    std::lock_guard guard(library.Lock());
    DeviceFileInfo info{};
    if (!library.FileInfo(DeviceIdOf(m_strDevicePath), m_strPuid, info) || info.lIsFolder != 0)
    {
        return false;
    }
    // Ends the name by force, because the view made from it below runs to the first null.
    info.wszName[259] = 0;
    stat.type = 2;
    [[maybe_unused]] const bool whole =
        platform::base::CopyWhole(stat.name, MAX_PATH, std::u16string_view(info.wszName));
    // The high half must be widened before the shift, or its bits would be lost: high 1 and low 0
    // give 4294967296 bytes.
    stat.size = (static_cast<UINT64>(info.ulSizeHigh) << 32) | info.ulSizeLow;
    stat.creationTime = FileTimeBitsOf(info.dCreationTime);
    stat.lastWriteTime = FileTimeBitsOf(info.dLastWriteTime);
    // The device's record has no access time, so the write time is used.
    stat.lastAccessTime = stat.lastWriteTime;
    return true;
}

// Joins the device path, the object id and the name, so objects with the same name stay apart.
// Stat takes the library's lock, which is not recursive, so it must not be held here.
std::u16string CPortableFile::ResolvedPath()
{
    PluginFileStat stat{};
    if (!Stat(stat))
    {
        return {};
    }
    return m_strDevicePath + u"/" + m_strPuid + u"/" + stat.name;
}

bool CPortableFile::IsProtected()
{
    CPortawrap& library = CPortawrap::Instance();
    std::lock_guard guard(library.Lock());
    DeviceFileInfo info{};
    // Only state 1 counts. An unknown state, or an object whose record cannot be read, is reported
    // as not protected.
    return library.FileInfo(DeviceIdOf(m_strDevicePath), m_strPuid, info) && info.lDrmState == 1;
}

void CPortableFile::SeekProperty(bool& randomAccess, INT& window)
{
    // A plain open, mode 0, is limited to the window just as the head mode is: the first 131072
    // bytes, or 128 KiB.
    randomAccess = m_nMode == kCardsiftModePicture;
    window = kDefaultWindow;
}

INT CPortableFile::ReadSpeed()
{
    CPortawrap& library = CPortawrap::Instance();
    std::lock_guard guard(library.Lock());
    // Dividing by 1000 turns a rate per second into one per millisecond, so 5000000 becomes 5000.
    // A rate under 1000 comes out as 0, the same answer as when the library is not loaded.
    return library.Loaded() ? static_cast<INT>(library.m_pGetSpeed(kDirectionDeviceToPc) / 1000)
                            : 0;
}
} // namespace Cardsift

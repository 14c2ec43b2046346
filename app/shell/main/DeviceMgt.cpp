#include "app/shell/main/DeviceMgt.h"

#include "app/ui/support/DeviceMgtLogger.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/text.h"
#include "platform/module/library.h"

#include <algorithm>
#include <string_view>

namespace
{
template <std::size_t N>
std::u16string_view Field(const WCHAR (&field)[N])
{
    return std::u16string_view(field, std::find(field, field + N, u'\0') - field);
}

template <class... Args>
void LogInfo(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
    {
        logger->Info(format, args...);
    }
}
} // namespace

bool SameSerial(const WCHAR* a, const WCHAR* b)
{
    if (a == nullptr || b == nullptr || *a == 0)
    {
        return false;
    }
    return std::u16string_view(a) == std::u16string_view(b);
}

CDeviceMgt* CDeviceMgt::GetInstance()
{
    static CDeviceMgt instance;
    return &instance;
}

CDeviceMgt::~CDeviceMgt()
{
    Uninit();
}

template <typename Function>
Function CDeviceMgt::Bind(const char* name) const
{
    return m_hFacade ? platform::module::GetProc<Function>(m_hFacade, name) : nullptr;
}

bool CDeviceMgt::Init()
{
    std::lock_guard guard(m_lock);
    if (m_pSession != nullptr)
    {
        return true;
    }
    if (m_hFacade == nullptr)
    {
        m_hFacade = platform::module::LoadLibrary(u"Portprobe.dll");
    }
    auto create = Bind<decltype(&NDevice_Create)>("NDevice_Create");
    if (create == nullptr)
    {
        LogInfo(u"Device facade not loaded");
        return false;
    }
    std::int32_t error = 0;
    m_pSession = create(0, nullptr, 0, &error);
    LogInfo(u"Device facade session: %d, error %d", m_pSession != nullptr ? 1 : 0,
            static_cast<int>(error));
    return m_pSession != nullptr;
}

void CDeviceMgt::Uninit()
{
    std::lock_guard guard(m_lock);
    m_device.reset();
    if (m_pSession != nullptr)
    {
        if (auto destroy = Bind<decltype(&NDevice_Destroy)>("NDevice_Destroy"))
        {
            destroy(m_pSession, 0);
        }
        m_pSession = nullptr;
    }
}

std::vector<DeviceInfo> CDeviceMgt::ListDevices()
{
    std::lock_guard guard(m_lock);
    std::vector<DeviceInfo> devices;
    auto count = Bind<decltype(&NDevice_GetNum)>("NDevice_GetNum");
    auto byIndex = Bind<decltype(&NDevice_GetDeviceByIndex)>("NDevice_GetDeviceByIndex");
    std::int32_t number = 0;
    if (m_pSession == nullptr || !count || !byIndex || count(m_pSession, 0, &number) != DA_S_OK)
    {
        return devices;
    }
    for (std::int32_t i = 0; i < number; ++i)
    {
        DeviceInfo info{};
        if (byIndex(m_pSession, i, &info) == DA_S_OK)
        {
            devices.push_back(info);
        }
    }
    return devices;
}

bool CDeviceMgt::Connect(const DeviceInfo& info)
{
    std::lock_guard guard(m_lock);
    auto setCurrent = Bind<decltype(&NDevice_SetCurrent)>("NDevice_SetCurrent");
    auto drives = Bind<decltype(&NDevice_GetNumOfDrive)>("NDevice_GetNumOfDrive");
    auto drive = Bind<decltype(&NDevice_GetDriveByIndex)>("NDevice_GetDriveByIndex");
    if (m_pSession == nullptr || !setCurrent || !drives || !drive ||
        setCurrent(m_pSession, &info, 0) != DA_S_OK)
    {
        return false;
    }
    auto device = std::make_shared<DeviceEntry>(info);
    std::int32_t number = 0;
    if (drives(m_pSession, &info, &number, 0) == DA_S_OK)
    {
        for (std::int32_t d = 0; d < number; ++d)
        {
            DriveInfo record{};
            if (drive(m_pSession, &info, d, &record, 0) == DA_S_OK)
            {
                device->Drives().push_back(record);
            }
        }
    }
    m_device = device;
    LogInfo(u"Device connected: %s, serial %s, drives %d", info.wszModel, info.wszSerialNumber,
            static_cast<int>(device->Drives().size()));
    const DriveInfo* first =
        device->GetInternalDrive() ? device->GetInternalDrive() : device->GetSelectedDrive();
    return first == nullptr || SelectDriveLocked(*first);
}

void CDeviceMgt::Disconnect()
{
    std::lock_guard guard(m_lock);
    if (m_device)
    {
        LogInfo(u"Device disconnected: %s", m_device->Info().wszSerialNumber);
    }
    m_device.reset();
}

bool CDeviceMgt::IsCurrentDevicePresent(const std::vector<DeviceInfo>& listed)
{
    std::lock_guard guard(m_lock);
    if (!m_device)
    {
        return false;
    }
    return std::any_of(
        listed.begin(), listed.end(),
        [&](const DeviceInfo& info)
        { return SameSerial(info.wszSerialNumber, m_device->Info().wszSerialNumber); });
}

std::u16string CDeviceMgt::CurrentDeviceName()
{
    std::lock_guard guard(m_lock);
    return m_device ? std::u16string(Field(m_device->Info().wszModel)) : std::u16string();
}

bool CDeviceMgt::CurrentDriveSpace(std::int64_t* freeBytes, std::int64_t* totalBytes)
{
    std::lock_guard guard(m_lock);
    auto space = Bind<decltype(&NDevice_GetDriveFreeSpace)>("NDevice_GetDriveFreeSpace");
    const DriveInfo* drive = m_device ? m_device->GetSelectedDrive() : nullptr;
    return space && drive &&
           space(m_pSession, m_device->Info().wszDeviceId_Halden, drive->wszDriveId, freeBytes,
                 totalBytes, 0) == DA_S_OK;
}

std::shared_ptr<const DeviceEntry> CDeviceMgt::GetCurrentDevice()
{
    std::lock_guard guard(m_lock);
    return m_device ? std::make_shared<const DeviceEntry>(*m_device) : nullptr;
}

bool CDeviceMgt::GetIsSupportedDualVolumes()
{
    std::lock_guard guard(m_lock);
    return m_device && m_device->GetInternalDrive() && m_device->GetExternalDrive();
}

bool CDeviceMgt::HasExternalDrive()
{
    std::lock_guard guard(m_lock);
    return m_device && m_device->GetExternalDrive() != nullptr;
}

bool CDeviceMgt::SetCurrentDrive(const DriveInfo& drive)
{
    std::lock_guard guard(m_lock);
    return SelectDriveLocked(drive);
}

bool CDeviceMgt::SelectDriveLocked(const DriveInfo& drive)
{
    if (!m_device)
    {
        return false;
    }
    auto set = Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
    for (std::size_t i = 0; i < m_device->Drives().size(); ++i)
    {
        if (std::u16string_view(m_device->Drives()[i].wszDriveId) == drive.wszDriveId)
        {
            m_device->SelectDrive(i);
            // Property 5: the drive the facade's file calls go to.
            return set != nullptr && set(m_pSession, m_device->Info().wszDeviceId_Halden, 5,
                                         &m_device->Drives()[i], 0) == DA_S_OK;
        }
    }
    return false;
}

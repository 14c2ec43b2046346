/*
 * Wraps one session of a device library that is loaded by name at run time, and keeps the
 * program's picture of the attached phones. CreateSession loads the library, opens the session and
 * registers the connection callback; after that the phone list can be refreshed and SetCurrent can
 * turn one listed phone into the current device with its drives. Queries then work on that device,
 * either under the re-entrant manager lock or on a copy taken from it when the library call may be
 * slow. Settings are guarded by the profile manager's lock, which has to be taken before the
 * manager's lock and never inside it. Destroy undoes everything in reverse: phone, session, then
 * library.
 */
#include "app/shell/main/DeviceMgt.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/TextHelpers.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/library.h"

#include <algorithm>
#include <string_view>

namespace
{
// NDevice_SetProperty ids.
constexpr std::int32_t kPropertyWorkDrive = 5;
// What the value pointer must point to depends on the id: the work drive takes a DriveInfo record,
// while the cache root and the model list take zero-terminated text.
constexpr std::int32_t kPropertyCacheRoot = 6;
constexpr std::int32_t kPropertyModelList = 0x1000C;
// NDevice_GetProperty: the phone's IP address.
constexpr std::int32_t kPropertyIpAddress = 2;

// Strips spaces only; tabs and other white space stay. Text of nothing but spaces gives an empty
// string. For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
std::u16string Trimmed(std::u16string text)
{
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// Lower case, the maker's name taken out, without surrounding spaces.
std::u16string NormalisedModel(const WCHAR* model)
{
    // The helper hands over an array that the caller owns, so the unique_ptr releases it. When it
    // returns null the reported name is used, trimmed, and for that model itself must not be null.
    std::unique_ptr<WCHAR[]> normalised(NormalizeModelName(model));
    return normalised ? Trimmed(normalised.get()) : Trimmed(model);
}
} // namespace

bool SameSerial(const WCHAR* a, const WCHAR* b)
{
    // Only a is tested for being empty: once a is known to hold text, an empty b cannot equal it.
    // Two phones that report no serial are therefore not taken for the same one.
    if (a == nullptr || b == nullptr || *a == 0)
    {
        return false;
    }
    return platform::base::EqualsNoCase(std::u16string_view(a), std::u16string_view(b));
}

// Cuts the list at each separator and compares whole tokens, so "A1" does not match "A10". A model
// that itself contains a separator, such as a space, can equal no token.
bool ModelInList(std::u16string_view list, std::u16string_view model)
{
    if (model.empty())
    {
        return false;
    }
    std::size_t start = 0;
    // The bound is inclusive because a list may end in a separator: for "A1;" the second round
    // starts at 3, which equals the size, where substr is still valid and gives an empty token. In
    // "A1; B2" the gap between ";" and the space gives an empty token too, and both are skipped.
    while (start <= list.size())
    {
        const std::size_t end = list.find_first_of(u";, ", start);
        const std::u16string_view token =
            list.substr(start, end == std::u16string_view::npos ? list.npos : end - start);
        if (!token.empty() && platform::base::EqualsNoCase(token, model))
        {
            return true;
        }
        if (end == std::u16string_view::npos)
        {
            break;
        }
        start = end + 1;
    }
    return false;
}

// The order of the tests is the priority. A model named in both the composite and the network list
// gets enumDeviceMode_Composite, and a model in none of them, or an empty one, falls through to
// mass storage.
std::int32_t TargetModeFor(std::u16string_view model, std::u16string_view composite,
                           std::u16string_view portable, std::u16string_view network)
{
    if (ModelInList(composite, model))
    {
        return enumDeviceMode_Composite;
    }
    if (ModelInList(portable, model))
    {
        return enumDeviceMode_Portable;
    }
    if (ModelInList(network, model))
    {
        return enumDeviceMode_Network;
    }
    return enumDeviceMode_MassStorage;
}

// The instance is built on the first call, which the language makes safe between threads, and its
// destructor runs Destroy at program exit.
CDeviceMgt* CDeviceMgt::GetInstance()
{
    static CDeviceMgt instance;
    return &instance;
}

CDeviceMgt::~CDeviceMgt()
{
    Destroy();
}

// Never called under the manager's lock.
std::u16string CDeviceMgt::Setting(const WCHAR* key)
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // The profile lock is held over both the lookup of the provider and the read, and the value
    // leaves as a copy. A missing provider and a missing key both come back as an empty string,
    // which as a model list matches nothing.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* settings =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Application);
    std::u16string value;
    if (settings == nullptr || !settings->GetValue(key, &value))
    {
        return {};
    }
    return value;
}

// Can be called again after a failure: the library and the session are each kept once obtained,
// and m_bCreated is set only after the callback is registered. A retry therefore resumes at the
// step that failed instead of opening a second session.
bool CDeviceMgt::CreateSession()
{
    // Settings are read before the lock: the profile manager calls this
    // manager under its own lock.
    const std::u16string filters[4] = {
        Setting(u"DeviceFilterInclusiveVID"), Setting(u"DeviceFilterExclusiveVID"),
        Setting(u"DeviceFilterInclusivePID"), Setting(u"DeviceFilterExclusivePID")};
    std::lock_guard guard(m_lock);
    if (m_bCreated)
    {
        return false;
    }
    LogDeviceMgtInfo(u"Device manager create!");
    if (m_hFacade == nullptr)
    {
        m_hFacade = platform::module::LoadLibrary(u"Portprobe.dll");
    }
    if (m_pSession == nullptr)
    {
        // The declaration in the library's header supplies only the function type; the address
        // comes from the loaded module. Bind gives null when the module is not loaded, so this
        // test covers a failed load as well.
        auto create = Bind<decltype(&NDevice_Create)>("NDevice_Create");
        if (create == nullptr)
        {
            LogDeviceMgtInfo(u"Device facade not loaded");
            return false;
        }
        // The set holds bare pointers into the filters array, which lives until this method
        // returns and so outlasts the create call.
        const DeviceFilterSet filterSet{filters[0].c_str(), filters[1].c_str(), filters[2].c_str(),
                                        filters[3].c_str()};
        std::int32_t error = 0;
        m_pSession = create(0, &filterSet, 0, &error);
        // Kept for later, because IsPortableRuntimeMissing compares it with DA_E_NOWPD.
        m_lCreateError = error;
        LogDeviceMgtInfo(u"Device facade session: %d, error %d", m_pSession != nullptr ? 1 : 0,
                         static_cast<int>(error));
    }
    auto setCallback =
        Bind<decltype(&NDevice_PlugwatchSetCallback)>("NDevice_PlugwatchSetCallback");
    if (m_pSession == nullptr || setCallback == nullptr)
    {
        return false;
    }
    if (setCallback(m_pSession, &CDeviceMgt::OnConnectionEvent, this, 0) != DA_S_OK)
    {
        LogDeviceMgtInfo(u"The connection callback could not be set");
        return false;
    }
    m_bCreated = true;
    return true;
}

void CDeviceMgt::StartDetection()
{
    // The result is ignored because false also means that the session already exists. What matters
    // below is whether m_pSession is set.
    static_cast<void>(CreateSession());
    const std::u16string models = Setting(u"DualVolumesPhoneModels");
    {
        std::lock_guard guard(m_lock);
        auto set = Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
        if (m_pSession != nullptr && set != nullptr)
        {
            // The monitor reports the disks of these phones rather than the phone.
            const DeviceResult result =
                set(m_pSession, nullptr, kPropertyModelList, models.c_str(), 0);
            if (result != DA_S_OK)
            {
                LogDeviceMgtInfo(u"The model list was not taken: %d", static_cast<int>(result));
            }
        }
    }
    RefreshDeviceList();
}

void CDeviceMgt::Destroy()
{
    // The timers are stopped before the lock is taken, so a timer thread that needs the lock can
    // still get it and finish.
    StopTimer(0);
    StopTimer(1);
    std::lock_guard guard(m_lock);
    ClearCurrentDevice();
    m_devices.clear();
    // The UI callback is dropped with the session and must be set again for a later one, while the
    // window hooks are left as they are.
    m_uiCallback = nullptr;
    if (m_pSession != nullptr)
    {
        // The session has to be closed while the library is still loaded, since this function's
        // code lies in it and is gone after FreeLibrary.
        if (auto destroy = Bind<decltype(&NDevice_Destroy)>("NDevice_Destroy"))
        {
            destroy(m_pSession, 0);
        }
        m_pSession = nullptr;
        LogDeviceMgtInfo(u"Device manager destoryed");
    }
    m_bCreated = false;
    if (m_hFacade != nullptr)
    {
        // The session's monitor threads have ended with it.
        platform::module::FreeLibrary(m_hFacade);
        m_hFacade = nullptr;
    }
}

// Without a session or the needed functions the old list stays; once the count has been asked for,
// the list is rebuilt, and a failed count leaves it empty. A record that cannot be read is left
// out, so positions may shift: if the second of three fails, the third phone ends up at index 1
// here.
void CDeviceMgt::RefreshDeviceList()
{
    std::lock_guard guard(m_lock);
    auto count = Bind<decltype(&NDevice_GetNum)>("NDevice_GetNum");
    auto byIndex = Bind<decltype(&NDevice_GetDeviceByIndex)>("NDevice_GetDeviceByIndex");
    if (m_pSession == nullptr || !count || !byIndex)
    {
        return;
    }
    std::int32_t number = 0;
    const DeviceResult result = count(m_pSession, 0, &number);
    m_devices.clear();
    for (std::int32_t i = 0; result == DA_S_OK && i < number; ++i)
    {
        DeviceInfo info{};
        if (byIndex(m_pSession, i, &info) == DA_S_OK)
        {
            m_devices.push_back(info);
        }
    }
}

bool CDeviceMgt::HasDevice()
{
    // RefreshDeviceList takes the same lock again, which the recursive mutex allows. Holding it
    // across both steps means the list tested is the one just read.
    std::lock_guard guard(m_lock);
    RefreshDeviceList();
    return !m_devices.empty();
}

// Asks the facade directly and leaves m_devices alone, so the number can differ from the size of
// the list last refreshed. An error and a count of zero both give 0.
int CDeviceMgt::GetDeviceNum()
{
    std::lock_guard guard(m_lock);
    auto count = Bind<decltype(&NDevice_GetNum)>("NDevice_GetNum");
    std::int32_t number = 0;
    if (m_pSession == nullptr || count == nullptr || count(m_pSession, 0, &number) != DA_S_OK ||
        number <= 0)
    {
        LogDeviceMgtInfo(u"No device or get device num error .");
        return 0;
    }
    return number;
}

// Copies the first entry of the stored list without refreshing it, so the result is only as recent
// as the last RefreshDeviceList or HasDevice.
bool CDeviceMgt::GetDefaultDevice(DeviceInfo* out)
{
    std::lock_guard guard(m_lock);
    if (out == nullptr || m_devices.empty())
    {
        return false;
    }
    *out = m_devices.front();
    return true;
}

bool CDeviceMgt::IsCurrentDevicePresent(int count)
{
    std::lock_guard guard(m_lock);
    auto byIndex = Bind<decltype(&NDevice_GetDeviceByIndex)>("NDevice_GetDeviceByIndex");
    if (m_pSession == nullptr || byIndex == nullptr || !m_device)
    {
        return false;
    }
    // Each record is read afresh from the facade rather than from m_devices. Unreadable records
    // are passed over, and a count of zero or less gives false.
    for (int i = 0; i < count; ++i)
    {
        DeviceInfo info{};
        if (byIndex(m_pSession, i, &info) == DA_S_OK &&
            SameSerial(info.wszSerialNumber, m_device->Info().wszSerialNumber))
        {
            return true;
        }
    }
    return false;
}

// Refills the entry's drives from the facade. The result follows the number of drives the facade
// reports, not the number of records that could be read.
bool CDeviceMgt::ReadDrives(DeviceEntry& entry)
{
    std::lock_guard guard(m_lock);
    entry.Drives().clear();
    auto drives = Bind<decltype(&NDevice_GetNumOfDrive)>("NDevice_GetNumOfDrive");
    auto drive = Bind<decltype(&NDevice_GetDriveByIndex)>("NDevice_GetDriveByIndex");
    std::int32_t number = 0;
    if (m_pSession == nullptr || !drives || !drive ||
        drives(m_pSession, &entry.Info(), &number, 0) != DA_S_OK)
    {
        return false;
    }
    // Set only when the facade has answered, so a failed query leaves the earlier value. That
    // keeps "the phone has no drives" apart from "the drives could not be asked for".
    m_bNoDrives = number == 0;
    LogDeviceMgtInfo(u"NDevice_GetNumOfDrive is:%d", static_cast<int>(number));
    for (std::int32_t d = 0; d < number; ++d)
    {
        DriveInfo record{};
        if (drive(m_pSession, &entry.Info(), d, &record, 0) == DA_S_OK)
        {
            entry.Drives().push_back(record);
            LogDeviceMgtInfo(u"Get driver:%s", record.wszDriveRoot);
        }
    }
    return number > 0;
}

// The new entry is built completely before it replaces m_device, so each early return leaves the
// former current phone in place. Force does two things: it forgets the result of the last mode
// switch and it accepts a phone that shows no drives.
bool CDeviceMgt::SetCurrent(const DeviceInfo* info, bool force)
{
    if (info == nullptr)
    {
        return false;
    }
    std::lock_guard guard(m_lock);
    if (force)
    {
        // Must come before the test of the code further down; otherwise a failed switch would
        // still refuse the phone.
        m_lModeSwitchCode = 0;
    }
    auto setCurrent = Bind<decltype(&NDevice_SetCurrent)>("NDevice_SetCurrent");
    const DeviceResult result =
        m_pSession != nullptr && setCurrent ? setCurrent(m_pSession, info, 0) : DA_E_HANDLE;
    LogDeviceMgtInfo(u"m_lModeSwitchCode: %d, NDevice_SetCurrent result: %d",
                     m_lModeSwitchCode != 0 ? 1 : 0, result != DA_S_OK ? 1 : 0);
    LogDeviceMgtInfo(u"device wszDeviceId_Halden: %s, ulProductID: %x", info->wszDeviceId_Halden,
                     static_cast<unsigned>(info->ulProductID));
    if (m_lModeSwitchCode != 0 || result != DA_S_OK)
    {
        m_bModeSwitching = false;
        return false;
    }
    WCHAR dataRoot[MAX_PATH] = {};
    auto set = Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
    if (set != nullptr && CreateZoriDataFolder(dataRoot))
    {
        // The portable-device cache lies below the data folder.
        static_cast<void>(set(m_pSession, nullptr, kPropertyCacheRoot, dataRoot, 0));
    }
    auto entry = std::make_shared<DeviceEntry>(*info);
    const bool drives = ReadDrives(*entry);
    LogDeviceMgtInfo(u"isGetDriversForDevice: %d", drives ? 1 : 0);
    LogDeviceMgtInfo(u"currentMode: %d", static_cast<int>(m_currentMode));
    // In the network mode a phone is accepted without drives. With no drives, mass storage mode
    // and force false the phone is refused; with enumDeviceMode_Network or force true it goes on.
    if (!drives && m_currentMode != enumDeviceMode_Network && !force)
    {
        m_bModeSwitching = false;
        return false;
    }
    LogDeviceMgtInfo(u"Device mode switch succeed");
    // The name as reported is kept apart because the entry's own model field is overwritten with
    // the normalised form next. CurrentDeviceName returns this one, while the model lists are
    // matched against the normalised one.
    m_currentModel = platform::base::FieldText(info->wszModel);
    const std::u16string normalised = NormalisedModel(info->wszModel);
    // The whole field is zeroed first, so that no tail of a longer reported name stays behind the
    // shorter normalised one.
    std::fill(std::begin(entry->Info().wszModel), std::end(entry->Info().wszModel), u'\0');
    static_cast<void>(platform::base::CopyWhole(entry->Info().wszModel,
                                                std::size(entry->Info().wszModel), normalised));
    // Has to happen before the drive is chosen, because SelectDriveLocked searches the drives of
    // m_device and fails without one.
    m_device = entry;
    m_bModeSwitching = false;
    LogDeviceMgtInfo(u"Device connected: %s, serial %s, drives %d", info->wszModel,
                     info->wszSerialNumber, static_cast<int>(entry->Drives().size()));
    // The internal memory is where the pages start.
    const DriveInfo* first =
        entry->GetInternalDrive() ? entry->GetInternalDrive() : entry->GetSelectedDrive();
    // A refused work drive is only logged; the phone stays current and the method still returns
    // true.
    if (first != nullptr && !SelectDriveLocked(*first))
    {
        LogDeviceMgtInfo(u"The work drive %s was not taken", first->wszDriveRoot);
    }
    return true;
}

bool CDeviceMgt::HasCurrentDevice()
{
    std::lock_guard guard(m_lock);
    return m_device != nullptr;
}

bool CDeviceMgt::IsModeSwitching()
{
    std::lock_guard guard(m_lock);
    return m_bModeSwitching;
}

std::int32_t CDeviceMgt::GetCurrentMode()
{
    std::lock_guard guard(m_lock);
    return m_currentMode;
}

void CDeviceMgt::SetCurrentMode(std::int32_t mode)
{
    std::lock_guard guard(m_lock);
    m_currentMode = mode;
}

// A phone can be current and still not ready: a non-zero code left by a mode switch holds it back
// until the code is cleared, for instance by SetCurrent with force.
bool CDeviceMgt::IsCurrentDeviceReady()
{
    std::lock_guard guard(m_lock);
    return m_device != nullptr && m_lModeSwitchCode == 0;
}

bool CDeviceMgt::GetNoDrives()
{
    std::lock_guard guard(m_lock);
    return m_bNoDrives;
}

void CDeviceMgt::ClearCurrentDevice()
{
    std::lock_guard guard(m_lock);
    if (m_device)
    {
        LogDeviceMgtInfo(u"ClearCurrentDevice");
        m_device.reset();
        m_currentModel.clear();
    }
}

// Each call makes a new copy, so the caller can read it without the lock. It is a snapshot: a
// later change of drive or phone does not show in it.
std::shared_ptr<const DeviceEntry> CDeviceMgt::GetCurrentDevice()
{
    std::lock_guard guard(m_lock);
    return m_device ? std::make_shared<const DeviceEntry>(*m_device) : nullptr;
}

bool CDeviceMgt::CurrentModelIn(const WCHAR* key)
{
    std::u16string model;
    {
        // The lock covers only the copying of the model and is released before Setting takes the
        // profile lock. Holding both in this order could deadlock with the profile manager, which
        // calls in here under its own lock.
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return false;
        }
        model = platform::base::FieldText(m_device->Info().wszModel);
    }
    return ModelInList(Setting(key), model);
}

bool CDeviceMgt::GetIsSupportedDualVolumes()
{
    if (std::shared_ptr<const DeviceEntry> device = GetCurrentDevice())
    {
        LogDeviceMgtInfo(u"GetIsSupportedDualVolumes() device model: %s", device->Info().wszModel);
    }
    return CurrentModelIn(u"DualVolumesPhoneModels");
}

bool CDeviceMgt::IsQuillonPhone()
{
    return CurrentModelIn(u"QuillonPhoneModels");
}

bool CDeviceMgt::IsMTPPhone()
{
    return CurrentModelIn(u"MTPPhoneModel");
}

bool CDeviceMgt::IsCompositePodcastPhone()
{
    return CurrentModelIn(u"CompositePodcastPhoneModels");
}

bool CDeviceMgt::IsMassStoragePhone()
{
    // The test for a current phone is needed because the mode starts as mass storage and keeps its
    // value when no phone is there.
    return HasCurrentDevice() && !IsQuillonPhone() &&
           GetCurrentMode() == enumDeviceMode_MassStorage;
}

bool CDeviceMgt::IsPortableRuntimeMissing(const DeviceInfo* info)
{
    bool missing = false;
    {
        // The error is copied inside this short block so that the lock is free again when Setting
        // runs below.
        std::lock_guard guard(m_lock);
        missing = m_lCreateError == DA_E_NOWPD;
    }
    return info != nullptr && missing &&
           ModelInList(Setting(u"MTPPhoneModel"), platform::base::FieldText(info->wszModel));
}

std::u16string CDeviceMgt::SwitchingModel()
{
    std::lock_guard guard(m_lock);
    return m_switchingModel;
}

void CDeviceMgt::SetSwitchingModel(const std::u16string& model)
{
    std::lock_guard guard(m_lock);
    m_switchingModel = model;
}

bool CDeviceMgt::HasInternalDrive()
{
    std::lock_guard guard(m_lock);
    return m_device && m_device->GetInternalDrive() != nullptr;
}

bool CDeviceMgt::HasExternalDrive()
{
    std::lock_guard guard(m_lock);
    return m_device && m_device->GetExternalDrive() != nullptr;
}

std::u16string CDeviceMgt::CurrentDeviceName()
{
    std::lock_guard guard(m_lock);
    return m_device ? m_currentModel : std::u16string();
}

std::u16string CDeviceMgt::CurrentSoftwareVersion()
{
    // The copy keeps the record valid through the unlocked facade call, even if the current phone
    // is cleared meanwhile.
    std::shared_ptr<const DeviceEntry> device = GetCurrentDevice();
    auto get = Bind<decltype(&NDevice_GetProperty)>("NDevice_GetProperty");
    WCHAR version[32] = {};
    // The facade may open the phone's MTP side for it: not under the lock.
    if (!device || get == nullptr ||
        get(m_pSession, &device->Info(), DA_PROPERTY_SOFTWARE_VERSION, version, 0) != DA_S_OK)
    {
        return {};
    }
    return std::u16string(platform::base::FieldText(version));
}

bool CDeviceMgt::CurrentDriveSpace(std::int64_t* freeBytes, std::int64_t* totalBytes)
{
    std::lock_guard guard(m_lock);
    auto space = Bind<decltype(&NDevice_GetDriveFreeSpace)>("NDevice_GetDriveFreeSpace");
    // The session needs no test of its own here: SetCurrent stores a phone only after the session
    // has accepted it, and Destroy drops both under this lock.
    const DriveInfo* drive = m_device ? m_device->GetSelectedDrive() : nullptr;
    return space && drive &&
           space(m_pSession, m_device->Info().wszDeviceId_Halden, drive->wszDriveId, freeBytes,
                 totalBytes, 0) == DA_S_OK;
}

// The buffer is left untouched when there is no phone or the facade has no answer, so the caller
// should empty it beforehand. An address that does not fit gives an empty string rather than a cut
// one.
void CDeviceMgt::GetIPAddress(WCHAR* buffer, std::size_t size)
{
    std::shared_ptr<const DeviceEntry> device = GetCurrentDevice();
    auto get = Bind<decltype(&NDevice_GetProperty)>("NDevice_GetProperty");
    if (!device || get == nullptr || buffer == nullptr || size == 0)
    {
        return;
    }
    // The facade waits for the phone's network interface: not under the lock.
    WCHAR address[MAX_PATH] = {};
    if (get(m_pSession, &device->Info(), kPropertyIpAddress, address, 0) == DA_S_OK &&
        !platform::base::CopyWhole(buffer, size, platform::base::FieldText(address)))
    {
        buffer[0] = 0;
    }
}

// Ejects the selected drive only. The result goes to the log, and the phone remains the current
// device.
void CDeviceMgt::EjectDevice()
{
    std::lock_guard guard(m_lock);
    auto eject = Bind<decltype(&NDevice_EjectDevice)>("NDevice_EjectDevice");
    const DriveInfo* drive = m_device ? m_device->GetSelectedDrive() : nullptr;
    if (eject && drive)
    {
        const DeviceResult result =
            eject(m_pSession, m_device->Info().wszDeviceId_Halden, drive->wszDriveId, 0);
        LogDeviceMgtInfo(u"Eject %s: %d", drive->wszDriveId, static_cast<int>(result));
    }
}

bool CDeviceMgt::GetIsNeedUpdateDeviceFirmware(std::int32_t argument)
{
    std::shared_ptr<const DeviceEntry> device = GetCurrentDevice();
    auto check = Bind<decltype(&NDevice_CheckUpdateRequest)>("NDevice_CheckUpdateRequest");
    bool needed = false;
    if (m_pSession != nullptr && device && check != nullptr)
    {
        // Only the low byte of the answer counts: 0x101 means an update is needed, 0x100 does not.
        needed = (check(m_pSession, &device->Info(), argument) & 0xFF) != 0;
        LogDeviceMgtInfo(u"GetIsNeedUpdateDeviceFirmware: %d", needed ? 1 : 0);
    }
    // The list search serves here as a test for the word "True" without regard to case. A missing
    // setting reads as empty and so counts as not offered.
    const bool offered = ModelInList(Setting(u"SoftwareUpgradeSupportedDevice"), u"True");
    LogDeviceMgtInfo(u"temporary condition to decide whether the swu function open or not: %d",
                     offered ? 1 : 0);
    return needed && offered;
}

// Prefers the current phone and otherwise falls back to the first one in the stored list. Returns
// 0 without calling the update function when that function, the session or a phone is lacking.
std::int32_t CDeviceMgt::StartFWLUpdate(HWND window)
{
    LogDeviceMgtInfo(u"Start FWLUpdate");
    auto update = Bind<decltype(&NDevice_FWLUpdate)>("NDevice_FWLUpdate");
    if (update == nullptr || m_pSession == nullptr)
    {
        return 0;
    }
    DeviceInfo record{};
    if (std::shared_ptr<const DeviceEntry> device = GetCurrentDevice())
    {
        record = device->Info();
    }
    else
    {
        LogDeviceMgtInfo(u"m_pCurrentDevice == NULL, try to get default device copy");
        if (!GetDefaultDevice(&record))
        {
            return 0;
        }
        LogDeviceMgtInfo(u"SetCurrentWhenModeSwitching using default device copy");
        // Forced, because a phone in need of this update may show no drives or follow a failed
        // mode switch. The update goes ahead with the record even if the phone could not be made
        // current.
        static_cast<void>(SetCurrent(&record, true));
    }
    // The engine's dialogs take the window as their parent.
    return update(m_pSession, &record,
                  static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window)));
}

// Returns -1 when there is no session or function to call, otherwise the facade's own result, so
// success is DA_S_OK. The facade gets the address of the parameter, which is valid only during the
// call.
int CDeviceMgt::SetGlobalProperty(std::int32_t propertyId, std::int32_t value)
{
    std::lock_guard guard(m_lock);
    auto set = Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
    if (m_pSession == nullptr || set == nullptr)
    {
        return -1;
    }
    return set(m_pSession, nullptr, propertyId, &value, 0);
}

bool CDeviceMgt::SetCurrentDrive(const DriveInfo& drive)
{
    std::lock_guard guard(m_lock);
    return SelectDriveLocked(drive);
}

// The caller must hold m_lock. The drive is looked up by its id, and the facade receives the
// manager's own record, not the one passed in.
bool CDeviceMgt::SelectDriveLocked(const DriveInfo& drive)
{
    if (!m_device)
    {
        return false;
    }
    auto set = Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
    for (std::size_t i = 0; i < m_device->Drives().size(); ++i)
    {
        // Comparing through a string_view compares the characters, with case, and not the two
        // pointers. The first drive with the id is taken.
        if (std::u16string_view(m_device->Drives()[i].wszDriveId) == drive.wszDriveId)
        {
            // The selection changes before the facade is asked, so it stays changed even when
            // false is returned because the facade refused the drive.
            m_device->SelectDrive(i);
            return set != nullptr && set(m_pSession, m_device->Info().wszDeviceId_Halden,
                                         kPropertyWorkDrive, &m_device->Drives()[i], 0) == DA_S_OK;
        }
    }
    return false;
}

void CDeviceMgt::SetUiCallback(DeviceUiCallback callback)
{
    // The pointer is atomic, so it can be replaced without the manager's lock.
    m_uiCallback = callback;
}

// Replaces all the hooks together; passing an empty structure takes them away. The hooks have
// their own mutex, so setting or fetching one does not wait for facade work done under m_lock.
void CDeviceMgt::SetWindowHooks(DeviceWindowHooks hooks)
{
    std::lock_guard guard(m_hooksLock);
    m_hooks = std::move(hooks);
}

// The hook is copied under the lock and called after its release, so it may itself call back into
// the manager or set new hooks; m_hooksLock is not re-entrant. A copy already taken can still run
// after the hooks were replaced, so what it captures must live that long.
void CDeviceMgt::HandleDeviceArrival()
{
    std::function<void()> hook;
    {
        std::lock_guard guard(m_hooksLock);
        hook = m_hooks.handleDeviceArrival;
    }
    if (hook)
    {
        hook();
    }
}

void CDeviceMgt::SelectProfile()
{
    std::function<void()> hook;
    {
        std::lock_guard guard(m_hooksLock);
        hook = m_hooks.selectProfile;
    }
    // Calling an empty std::function would throw, so an unset hook is simply passed over.
    if (hook)
    {
        hook();
    }
}

// The hook runs on the calling thread and finishes before this returns; any move to the UI thread
// is up to the hook.
void CDeviceMgt::ReloadData(bool withDevice)
{
    std::function<void(bool)> hook;
    {
        std::lock_guard guard(m_hooksLock);
        hook = m_hooks.reloadData;
    }
    if (hook)
    {
        hook(withDevice);
    }
}

void CDeviceMgt::ClearTaskReady()
{
    std::function<void()> hook;
    {
        std::lock_guard guard(m_hooksLock);
        hook = m_hooks.clearTaskReady;
    }
    if (hook)
    {
        hook();
    }
}

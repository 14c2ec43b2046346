#pragma once

// The simulated phone of testing/device behind the real device facade,
// loaded by name from the program folder as the main program's media sync
// loads it: the facade's session with the phone current as a mass-storage
// drive or as a portable device, and the source of a category session over
// the phone's internal storage. Files of the phone are read and written
// here as the phone's owner would, beside the facade.

#include "lib/categories/Shelver.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "platform/wpd/keys.h"
#include "testing/device/simulated_devices.h"
#include "testing/device/simulated_phone.h"
#include "testing/media/playable_song.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace tidewell_test
{
enum class PhoneKind
{
    StandIn,     // the tests' own facade over a folder, for faults on request
    MassStorage, // the real facade, the phone as a USB drive
    Portable,    // the real facade, the phone as a portable device
};

class CDevicePhone
{
public:
    CDevicePhone() = default;
    CDevicePhone(const CDevicePhone&) = delete;
    CDevicePhone& operator=(const CDevicePhone&) = delete;
    ~CDevicePhone() { Close(); }

    // Empty on success, else what failed. The simulated trees live below `folder`.
    std::string Open(PhoneKind kind, const std::filesystem::path& folder)
    {
        m_kind = kind;
        std::string error;
        m_devices = platform::device::SimulatedBackend::FromFile(
            corvana::testing::DeviceFixturePath("phone.fixture"), (folder / "volumes").string(),
            &error);
        if (!m_devices)
        {
            return error;
        }
        platform::device::SetBackend(m_devices);
        m_phones =
            corvana::testing::LoadPhones("phone_mtp.fixture", (folder / "phone-data").string());
        if (!m_phones)
        {
            return "the portable phone does not load";
        }
        m_hFacade = platform::module::LoadLibrary(u"Portprobe");
        if (!m_hFacade)
        {
            return platform::module::GetLastLoadError();
        }
        const auto create = Facade<decltype(&NDevice_Create)>("NDevice_Create");
        const auto setCurrent = Facade<decltype(&NDevice_SetCurrent)>("NDevice_SetCurrent");
        const auto setProperty = Facade<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
        if (!create || !setCurrent || !setProperty)
        {
            return "the device facade lacks an export";
        }
        const auto internal = platform::device::Snapshot().Find(platform::device::VolumeInstanceId(
            "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
        if (!internal || !internal->driveLetter)
        {
            return "the phone's internal storage has no drive";
        }
        m_strDrive = platform::fs::WideFromPath(platform::device::DriveRoot(internal->driveLetter));
        m_volume = *m_devices->FolderOf("phone.internal");
        std::int32_t result = 0;
        m_device = create(0, nullptr, 0, &result);
        if (m_device == nullptr)
        {
            return "the device facade makes no session";
        }
        DeviceInfo device{};
        Put(device.wszDeviceId_Halden, DevicePath());
        if (setCurrent(m_device, &device, 0) != 0)
        {
            return "the phone does not become current";
        }
        if (kind == PhoneKind::MassStorage)
        {
            DriveInfo drive{};
            Put(drive.wszDriveId, m_strDrive);
            if (setProperty(m_device, nullptr, 5, &drive, 0) != 0)
            {
                return "the phone's drive is not taken";
            }
        }
        return "";
    }

    void Close()
    {
        if (m_owner)
        {
            (void)m_owner->Close();
            m_owner.reset();
        }
        if (m_device != nullptr)
        {
            Facade<decltype(&NDevice_Destroy)>("NDevice_Destroy")(m_device, 0);
            m_device = nullptr;
        }
        if (m_hFacade != nullptr)
        {
            platform::module::FreeLibrary(m_hFacade);
            m_hFacade = nullptr;
        }
        if (m_phones)
        {
            platform::wpd::SetBackend(nullptr);
            m_phones.reset();
        }
        if (m_devices)
        {
            platform::device::SetBackend(nullptr);
            m_devices.reset();
        }
    }

    // The phone goes, as a pulled cable takes it.
    void Unplug()
    {
        if (m_kind == PhoneKind::MassStorage)
        {
            m_devices->Remove("phone");
        }
        else
        {
            m_phones->Remove("phone");
        }
    }

    std::u16string DevicePath() const
    {
        return m_kind == PhoneKind::MassStorage ? u"MSC:" + m_strDrive
                                                : u"MTP:" + m_phones->DeviceId("phone");
    }
    // What the main program's device record gives as the work drive.
    std::u16string WorkDrive() const { return m_kind == PhoneKind::MassStorage ? m_strDrive : u""; }
    std::int32_t DeviceKind() const { return m_kind == PhoneKind::MassStorage ? 1 : 2; }

    SourceInfo Source() const
    {
        SourceInfo info{};
        Put(info.wszDevicePath, DevicePath());
        Put(info.wszStoragePath,
            m_kind == PhoneKind::MassStorage ? m_strDrive : *m_phones->PersistentId("phone/Phone"));
        info.ullDeviceModule = reinterpret_cast<std::uintptr_t>(m_hFacade);
        info.ullDevice = reinterpret_cast<std::uintptr_t>(m_device);
        return info;
    }

    // Files and folders of the phone's "Music" folder by their path below
    // it, read and changed as the phone's owner would: what the owner writes
    // has the phone clock's time, to the second, as a phone stamps it.
    std::optional<std::string> Read(const std::string& relative) const
    {
        if (m_kind == PhoneKind::Portable)
        {
            const std::optional<std::string> content =
                m_phones->Content("phone/Phone/Music/" + relative);
            return content ? std::optional(corvana::testing::SongMarker(*content)) : content;
        }
        std::ifstream in(std::filesystem::path(m_volume) / "Music" / relative, std::ios::binary);
        if (!in)
        {
            return std::nullopt;
        }
        std::stringstream text;
        text << in.rdbuf();
        return corvana::testing::SongMarker(text.str());
    }
    bool Write(const std::string& relative, const std::string& bytes)
    {
        if (m_kind == PhoneKind::Portable)
        {
            const std::string path = "phone/Phone/Music/" + relative;
            for (std::size_t slash = path.find('/', 18); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
            {
                if (!m_phones->PersistentId(path.substr(0, slash)))
                {
                    m_phones->AddFolder(path.substr(0, slash));
                }
            }
            m_phones->RemoveObject(path);
            return m_phones->AddFile(path, bytes) && SetModified(relative, Now());
        }
        const std::filesystem::path path = std::filesystem::path(m_volume) / "Music" / relative;
        std::filesystem::create_directories(path.parent_path());
        return static_cast<bool>(std::ofstream(path, std::ios::binary) << bytes);
    }
    bool Exists(const std::string& relative) const
    {
        if (m_kind == PhoneKind::Portable)
        {
            return m_phones->ObjectId(MtpPath(relative)).has_value();
        }
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::path(m_volume) / "Music" / relative, ec);
    }
    // A file or a folder with all below it.
    bool Remove(const std::string& relative)
    {
        if (m_kind == PhoneKind::Portable)
        {
            return m_phones->RemoveObject(MtpPath(relative));
        }
        std::error_code ec;
        return std::filesystem::remove_all(std::filesystem::path(m_volume) / "Music" / relative,
                                           ec) > 0;
    }
    // The file's time moves on by `seconds`.
    bool Touch(const std::string& relative, int seconds)
    {
        if (m_kind == PhoneKind::Portable)
        {
            const std::optional<double> modified = Modified(relative);
            return modified && SetModified(relative, *modified + seconds / 86400.0);
        }
        const std::filesystem::path path = std::filesystem::path(m_volume) / "Music" / relative;
        std::error_code ec;
        std::filesystem::last_write_time(
            path, std::filesystem::last_write_time(path, ec) + std::chrono::seconds(seconds), ec);
        return !ec;
    }
    // What changes when the file is written again: its time on a drive, its
    // object on a portable device (a new copy is a new object).
    std::string Identity(const std::string& relative) const
    {
        if (m_kind == PhoneKind::Portable)
        {
            return platform::base::Utf16ToUtf8(m_phones->ObjectId(MtpPath(relative)).value_or(u""));
        }
        std::error_code ec;
        return std::to_string(std::filesystem::last_write_time(
                                  std::filesystem::path(m_volume) / "Music" / relative, ec)
                                  .time_since_epoch()
                                  .count());
    }

    // The mass-storage phone's "Music" folder on the PC's side of the cable
    // (also where a portable phone's would be, unused).
    std::filesystem::path MusicFolder() const { return std::filesystem::path(m_volume) / "Music"; }
    // How the facade shows a file of the mass-storage phone's "Music" folder.
    std::u16string DisplayPath(const std::string& relative) const
    {
        std::u16string path = m_strDrive + u"Music\\" + platform::fs::WideFromPath(relative);
        std::replace(path.begin(), path.end(), u'/', u'\\');
        return path;
    }
    // The id by which the engine names a file of the "Music" folder: its
    // path on a drive, its persistent id on a portable device.
    std::u16string ObjectOf(const std::string& relative) const
    {
        return m_kind == PhoneKind::Portable
                   ? m_phones->PersistentId(MtpPath(relative)).value_or(u"")
                   : DisplayPath(relative);
    }
    HMODULE Module() const { return m_hFacade; }
    DeviceSession Device() const { return m_device; }
    PhoneKind Kind() const { return m_kind; }

private:
    static std::string MtpPath(const std::string& relative)
    {
        return "phone/Phone/Music/" + relative;
    }
    static double Now()
    {
        SYSTEMTIME now = platform::base::GetLocalTime();
        now.wMilliseconds = 0;
        DATE date = 0;
        platform::base::SystemTimeToVariantTime(now, &date);
        return date;
    }
    // The owner's own session with the portable phone.
    platform::wpd::IPortableDevice* Owner()
    {
        if (!m_owner)
        {
            m_owner = m_phones->CreateDevice();
            if (!m_owner || m_owner->Open(m_phones->DeviceId("phone"), {}) != S_OK)
            {
                m_owner.reset();
            }
        }
        return m_owner.get();
    }
    std::optional<double> Modified(const std::string& relative)
    {
        const std::optional<std::u16string> id = m_phones->ObjectId(MtpPath(relative));
        platform::wpd::ValueSet values;
        if (!id || Owner() == nullptr ||
            Owner()->GetValues(*id, {platform::wpd::WPD_OBJECT_DATE_MODIFIED}, values) != S_OK)
        {
            return std::nullopt;
        }
        return values.Date(platform::wpd::WPD_OBJECT_DATE_MODIFIED);
    }
    bool SetModified(const std::string& relative, double date)
    {
        const std::optional<std::u16string> id = m_phones->ObjectId(MtpPath(relative));
        platform::wpd::ValueSet values;
        values.Set(platform::wpd::WPD_OBJECT_DATE_MODIFIED, platform::wpd::DateValue{date});
        platform::wpd::ValueSet results;
        return id && Owner() != nullptr && Owner()->SetValues(*id, values, results) == S_OK;
    }

    template <typename Function>
    Function Facade(const char* name) const
    {
        return platform::module::GetProc<Function>(m_hFacade, name);
    }
    template <std::size_t N>
    static void Put(WCHAR (&field)[N], std::u16string_view text)
    {
        std::fill(std::begin(field), std::end(field), u'\0');
        std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
    }

    PhoneKind m_kind = PhoneKind::StandIn;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    std::unique_ptr<platform::wpd::IPortableDevice> m_owner;
    HMODULE m_hFacade = nullptr;
    DeviceSession m_device = nullptr;
    std::u16string m_strDrive;
    std::string m_volume;
};
} // namespace tidewell_test

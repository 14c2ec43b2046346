/*
 * Names each USB hub by its place in the tree and uses those names to turn a device's link into a
 * location key and then a device id. Initialize comes first: it creates the one manager, settles
 * the mode and names the hubs present, and in mode 2 also loads port ids from the configuration
 * file. After that AddRemoveUSBHub keeps the hub map in step with hub events, while
 * AllocUSBDeviceID gets the key from GetTIDKey and chooses the id by mode.
 */
#include "phonelink/core/DeviceIdMgr.h"

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/protocols/CoreLink.h"
#include "platform/config/profile.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/fs/known_folders.h"

#include <cstring>
#include <filesystem>

namespace
{
// Guards the pointer, not work done through it: a pointer got from GetInstance is dead once
// DeleteInstance has run.
std::mutex g_instanceLock;
CVYXDeviceIdMgr* g_manager = nullptr;
// Root-hub TIDs outside mode 2; never reset while the library is loaded.
int g_nextRootTID = 0;

// Writes and lookups in the hub map both use this lower-cased form, so links that differ only in
// case find the same hub.
std::string LinkKey(const CString& link)
{
    CString lower = link;
    lower.MakeLower();
    return lower.Str();
}

// Measures how deep a key lies. With a root hub of TID 1, its port 4 is 1.4 with one dot, and port
// 2 of a hub plugged in there is 1.4.2 with two.
int Dots(const CString& key)
{
    int dots = 0;
    for (int i = 0; i < key.GetLength(); ++i)
    {
        dots += key[i] == '.';
    }
    return dots;
}

std::string ProfileText(const char* section, const char* key, const std::string& file,
                        DWORD size = 512)
{
    std::string buffer(size, '\0');
    const DWORD read = platform::config::GetPrivateProfileString(section, key, "", buffer.data(),
                                                                 size, file.c_str());
    // The count returned leaves out the terminator, so this cuts off the zero padding; without it
    // empty() would be false for every result.
    buffer.resize(read);
    return buffer;
}
} // namespace

// Only the first call sets anything up; later ones return VYX_OK and ignore their mode until
// DeleteInstance has cleared the pointer.
int CVYXDeviceIdMgr::Initialize(int mode)
{
    LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::Initialize - Mode = (%#04x)", mode);
    CVYXDeviceIdMgr* manager = nullptr;
    {
        std::lock_guard hold(g_instanceLock);
        if (g_manager)
        {
            return VYX_OK;
        }
        manager = g_manager = new CVYXDeviceIdMgr();
    }
    int overloaded = 0;
    if (ReadIniNumber("VYX_INITIALIZATION", "VYX_DEVICEID_OPTION", &overloaded) == 0)
    {
        mode = overloaded;
        LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::Initialize - Overloaded Mode = (%#04x)",
                       mode);
    }
    // Has to precede AddAllHubs, because AddHubToTIDMap picks the source of the root TIDs by the
    // mode.
    manager->m_nMode = mode;
    int result = VYX_OK;
    if (mode == 2)
    {
        const auto programs = platform::fs::GetKnownFolder(platform::fs::KnownFolder::ProgramFiles);
        const std::filesystem::path file = programs
                                               ? *programs / "Common Files" / "Corvana Shared" /
                                                     "KZRSDK" / "USBConnectivityConfig.ini"
                                               : std::filesystem::path();
        std::error_code error;
        if (!programs || !std::filesystem::is_regular_file(file, error))
        {
            result = VYX_NO_CONNECTIVITY_FILE;
        }
        else
        {
            manager->m_strConfigFile = file.string();
            if (ProfileText("HISTORY", "when", file.string(), 60).empty())
            {
                LogCoreMessage(0xFFFF, 4, 2, "CVYXDeviceIdMgr::Initialize - NOT DAT2!");
                return VYX_NO_CONNECTIVITY_HISTORY;
            }
            result =
                manager->AddAllHubs() && manager->LoadConfiguredDeviceId() ? VYX_OK : VYX_FAILED;
        }
    }
    else
    {
        result = manager->AddAllHubs() ? VYX_OK : VYX_FAILED;
    }
    if (result != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXDeviceIdMgr::Initialize - Failed!");
    }
    return result;
}

CVYXDeviceIdMgr* CVYXDeviceIdMgr::GetInstance()
{
    std::lock_guard hold(g_instanceLock);
    return g_manager;
}

int CVYXDeviceIdMgr::DeleteInstance()
{
    std::lock_guard hold(g_instanceLock);
    delete g_manager;
    g_manager = nullptr;
    return 1;
}

bool CVYXDeviceIdMgr::AddAllHubs()
{
    // No hub at all is a machine without USB (a virtual machine, CI): it
    // has no phones, which is no reason to refuse to start.
    for (const std::string& hub :
         platform::device::PresentInterfaces(platform::device::kClassUsbHub))
    {
        if (!AddHubToTIDMap(CString(hub)))
        {
            return false;
        }
    }
    return true;
}

CString CVYXDeviceIdMgr::GetHubTID(const CString& hubLink)
{
    std::lock_guard hold(m_csHubs);
    auto found = m_mapHubTID.find(LinkKey(hubLink));
    return found == m_mapHubTID.end() ? CString() : found->second;
}

// Calls itself on the parent hub first, then builds this hub's TID from the parent's: port 4 of
// root hub 1 gives 1.4, and port 2 of that hub 1.4.2. A parent may therefore be reported before or
// after its children. The nested calls lock m_csHubs again on the same thread, which is why it is
// a recursive mutex.
bool CVYXDeviceIdMgr::AddHubToTIDMap(const CString& hubLink)
{
    CString instance;
    if (CVYXUSBUtilities::GetDeviceInstanceID(hubLink, &instance) != VYX_OK ||
        CVYXUSBUtilities::FindIfDeviceExists(hubLink) != VYX_OK)
    {
        return false;
    }
    std::optional<std::string> parent = platform::device::ParentId(instance.Str());
    if (!parent)
    {
        // A root hub hangs on its host controller, which is no node of the
        // tree; the hub names it by its serial.
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        if (const platform::device::DeviceNode* node = tree.Find(instance.Str()))
        {
            parent = platform::device::HostControllerInstanceId(node->record.serial);
        }
    }
    std::lock_guard hold(m_csHubs);
    const std::string key = LinkKey(hubLink);
    CString parentHub;
    // A hub with no hub above it hangs on its host controller.
    const bool root = CVYXUSBUtilities::GetParentHubSymbolicName(hubLink, &parentHub) != VYX_OK;
    if (root)
    {
        // Checked before g_nextRootTID moves, so a repeated call neither renumbers the hub nor
        // uses up a number.
        if (m_mapHubTID.count(key))
        {
            return true;
        }
        CString tid;
        if (m_nMode == 2)
        {
            CString parentId = parent ? CString(*parent) : CString();
            parentId.MakeLower();
            tid = ProfileText("ROOT_TID", parentId, m_strConfigFile.Str(), 12);
        }
        else
        {
            tid.Format("%d", g_nextRootTID++);
        }
        // In mode 2 a root hub for which the file gives no TID stays out of the map yet counts as
        // handled; a hub behind it is then refused at the parent lookup below.
        if (!tid.IsEmpty())
        {
            m_mapHubTID[key] = tid;
            LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::AddHubToTIDMap - %s: %s",
                           hubLink.GetString(), tid.GetString());
        }
        return true;
    }
    int port = -1;
    if (CVYXUSBUtilities::GetRudoziDudizozionIndex(hubLink, parentHub, &port, true) != VYX_OK ||
        !AddHubToTIDMap(parentHub))
    {
        return false;
    }
    auto parentTID = m_mapHubTID.find(LinkKey(parentHub));
    if (parentTID == m_mapHubTID.end())
    {
        return false;
    }
    if (!m_mapHubTID.count(key))
    {
        CString tid;
        tid.Format("%s.%d", parentTID->second.GetString(), port);
        m_mapHubTID[key] = tid;
        LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::AddHubToTIDMap - %s: %s",
                       hubLink.GetString(), tid.GetString());
    }
    return true;
}

// The key is the parent hub's TID plus the port, so a device on port 3 of hub 1.4 gets 1.4.3. On
// failure *key is empty, since it is cleared at the start.
bool CVYXDeviceIdMgr::GetTIDKey(const CString& link, CString* key)
{
    std::lock_guard hold(m_csHubs);
    key->Empty();
    const std::string lower = LinkKey(link);
    // A link with this class that is already mapped has its own TID as the key; an unmapped one
    // goes on to the port lookup like a device.
    if (lower.find("{f18a0e88-c30c-11d0-8815-00a0c906bed8}") != std::string::npos)
    {
        auto found = m_mapHubTID.find(lower);
        if (found != m_mapHubTID.end())
        {
            *key = found->second;
            return true;
        }
    }
    CString hub;
    int port = -1;
    if (CVYXUSBUtilities::GetParentHubSymbolicName(link, &hub) != VYX_OK ||
        CVYXUSBUtilities::GetRudoziDudizozionIndex(link, hub, &port, false) != VYX_OK)
    {
        return false;
    }
    auto found = m_mapHubTID.find(LinkKey(hub));
    if (found == m_mapHubTID.end())
    {
        return false;
    }
    key->Format("%s.%d", found->second.GetString(), port);
    return true;
}

template <class Used>
WORD CVYXDeviceIdMgr::LowestFree(Used used)
{
    // Counting up from 0 gives a freed low id out again before a higher one: with 0 and 2 in use
    // the answer is 1.
    for (WORD id = 0; id < 1000; ++id)
    {
        if (!used(id))
        {
            return id;
        }
    }
    return 0xFFFF;
}

// Gives 0xFFFF for a null event, for a link without a key and when no branch fits the mode.
// GetTIDKey has released the hub lock by the time it returns, so no map lock is held while the
// session manager is asked.
WORD CVYXDeviceIdMgr::AllocUSBDeviceID(const VYXDeviceEvent* event)
{
    CString key;
    WORD id = 0xFFFF;
    if (event && GetTIDKey(event->strName, &key))
    {
        CVYXSessionMgr* sessions = CVYXSessionMgr::GetInstance();
        if (m_nMode == 0x10)
        {
            id = event->wDeviceId;
        }
        else if (m_nMode == 0x20 && sessions)
        {
            // Further interfaces of a device at the same port find its session here and so share
            // its id.
            std::shared_ptr<CVYXDeviceSession> here = sessions->FindSessionByLocation(key);
            id = here ? here->GetDeviceId()
                      : LowestFree([&](WORD candidate)
                                   { return sessions->GetSession(candidate) != nullptr; });
        }
        else if (m_nMode == 2)
        {
            std::lock_guard hold(m_csIds);
            auto found = m_mapPortId.find(key.Str());
            if (found != m_mapPortId.end())
            {
                id = found->second;
            }
            else if (Dots(key) >= 2)
            {
                // Only ports behind a further hub are numbered here. With root TID 1, key 1.4.2
                // gets the lowest id that no entry uses, while a 1.4 missing from the file stays
                // at 0xFFFF.
                id = LowestFree(
                    [&](WORD candidate)
                    {
                        for (const auto& [port, used] : m_mapPortId)
                        {
                            if (used == candidate)
                            {
                                return true;
                            }
                        }
                        return false;
                    });
                if (id != 0xFFFF)
                {
                    m_mapPortId[key.Str()] = id;
                    LogCoreMessage(0xFFFF, 1, 2,
                                   "CVYXDeviceIdMgr::AllocUSBDeviceID - (%s, %d) added",
                                   key.GetString(), id);
                }
            }
        }
    }
    LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::AllocUSBDeviceID - DevId = (%d), TID = (%s)", id,
                   key.GetString());
    return id;
}

int CVYXDeviceIdMgr::LoadConfiguredDeviceId()
{
    std::lock_guard hold(m_csIds);
    char names[512] = {};
    platform::config::GetPrivateProfileSectionNames(names, sizeof names,
                                                    m_strConfigFile.GetString());
    // The names lie one after another, each ended by a zero and the list by an empty name, hence
    // the step of length plus one.
    for (const char* section = names; *section; section += std::strlen(section) + 1)
    {
        if (CString(section).CompareNoCase("ROOT_TID") == 0 ||
            CString(section).CompareNoCase("HISTORY") == 0)
        {
            continue;
        }
        char lines[512] = {};
        platform::config::GetPrivateProfileSection(section, lines, sizeof lines,
                                                   m_strConfigFile.GetString());
        for (const char* line = lines; *line; line += std::strlen(line) + 1)
        {
            const CString text(line);
            const int equals = text.Find('=');
            if (equals < 0)
            {
                continue;
            }
            const CString key = text.Left(equals);
            // A line such as 1.4=3 gives port 1.4 the id 3. Text that is no number becomes 0
            // through atoi, and of two lines with the same key the later one wins.
            const WORD id = static_cast<WORD>(std::atoi(text.Mid(equals + 1)));
            m_mapPortId[key.Str()] = id;
            LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::LoadConfiguredDeviceId - (%s, %d)",
                           key.GetString(), id);
        }
    }
    return 1;
}

// An arrival returns 1 when the hub could be named. A removal returns 0 whether or not the hub was
// mapped, so its result tells the caller nothing.
int CVYXDeviceIdMgr::AddRemoveUSBHub(const CString& hubLink, BOOL removal)
{
    std::lock_guard hold(m_csHubs);
    if (!removal)
    {
        return AddHubToTIDMap(hubLink) ? 1 : 0;
    }
    auto found = m_mapHubTID.find(LinkKey(hubLink));
    if (found == m_mapHubTID.end())
    {
        return 0;
    }
    // Copied because the entry is erased before the last log line uses the TID.
    const CString tid = found->second;
    if (m_nMode == 2)
    {
        std::lock_guard ids(m_csIds);
        for (auto at = m_mapPortId.begin(); at != m_mapPortId.end();)
        {
            // Keys with fewer than two dots are kept, so an id loaded for a root-hub port such as
            // 1.4 is still there when the hub comes back.
            if (Dots(CString(at->first)) >= 2 && at->first.starts_with(tid.Str()))
            {
                LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::AddRemoveUSBHub - (%s, %d) removed",
                               at->first.c_str(), at->second);
                at = m_mapPortId.erase(at);
            }
            else
            {
                ++at;
            }
        }
    }
    m_mapHubTID.erase(found);
    LogCoreMessage(0xFFFF, 1, 2, "CVYXDeviceIdMgr::AddRemoveUSBHub - (%s, %s) removed",
                   hubLink.GetString(), tid.GetString());
    return 0;
}

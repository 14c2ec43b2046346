/*
 * Handles device events in detection mode 2, where registered callbacks are told of interfaces in
 * place of the normal session handling. HandleDetectionNotification filters an event, finds or
 * makes the detection session for the device's location, records the interface there and lets the
 * session build the record that goes to CDetectionMgr. An automatic switch may follow an arrival.
 * A removal is reported first and then goes through the DeviceRemoval that the other sessions use,
 * which calls back into RemoveInterface here. Paths are compared in lower case throughout.
 */
#include "phonelink/core/DetectionSession.h"

#include "phonelink/core/DetectionMgr.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/USBConfigMgr.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/device/identity.h"

#include <cstring>

namespace
{
// Two of these classes are absent from HasSessionClass, so they get class code 0 but only one read
// of their product string.
constexpr const char* kSerialClasses[] = {
    "{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", "{377A488A-350B-4F24-997D-A97B798F93FA}",
    "{F0F93469-A69A-490E-A830-4ABAECEA1AF6}", "{0AC4E3E4-7555-4ACD-BDA0-AD5D4DBBEB88}",
    "{633DF81D-808E-45DB-9D06-A9F4DDEB9A4E}", "{F72FE0D4-CBCB-407D-8814-9ED673D0DD6B}",
    "{86E0D1E0-8089-11D0-9CE4-08003E301F73}", "{4E1E1E15-52D7-11D4-852D-00105AA6F80B}",
};
constexpr const char kClassNetwork[] = "{AD498944-762F-11D0-8DCB-00C04FC3358C}";

bool Matches(const GUID* guid, const char* text)
{
    // Compares parsed values, so letter case in the text does not matter. A null guid or a text
    // that does not parse counts as no match.
    const auto parsed = platform::base::ParseGuid(std::string_view(text));
    return guid && parsed && *parsed == *guid;
}

// Classes the library has a session for: their product string is read
// once more when the first read fails.
bool HasSessionClass(const CString& interfaceClass)
{
    for (const char* c :
         {"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", "{377A488A-350B-4F24-997D-A97B798F93FA}",
          "{F0F93469-A69A-490E-A830-4ABAECEA1AF6}", "{0AC4E3E4-7555-4ACD-BDA0-AD5D4DBBEB88}",
          "{633DF81D-808E-45DB-9D06-A9F4DDEB9A4E}", "{4E1E1E15-52D7-11D4-852D-00105AA6F80B}",
          kClassNetwork})
    {
        if (interfaceClass.CompareNoCase(c) == 0)
        {
            return true;
        }
    }
    return false;
}
} // namespace

int GetInterfaceClassCode(const GUID* interfaceClass)
{
    for (const char* c : kSerialClasses)
    {
        if (Matches(interfaceClass, c))
        {
            return 0;
        }
    }
    // A null pointer matches nothing above either and so ends as -1.
    return Matches(interfaceClass, kClassNetwork) ? 1 : -1;
}

CVYXDetectionSession::CVYXDetectionSession()
{
    m_nSessionType = enumSessionType_Detection;
}

int CVYXDetectionSession::RemoveInterface(const CString& path, int* kind)
{
    // Held from the lookup to the removal, because the index is good only while no other entry is
    // added or taken out.
    std::lock_guard hold(m_interfaceLock);
    Lock();
    *kind = 0;
    const int at = FindPathIndex(path);
    if (at >= 0)
    {
        m_interfaces.RemoveAt(at);
        *kind = 255;
    }
    Unlock();
    return *kind;
}

int CVYXDetectionSession::AddInterface(VYXDeviceEvent* event)
{
    std::lock_guard hold(m_interfaceLock);
    CString path = event->strName;
    // Paths are stored in lower case, and removals look them up in that form. A path kept in mixed
    // case could be added twice and not be found again.
    path.MakeLower();
    if (HasInterface(path))
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXDetectionSession::AddInterface - Interface (%s) already exists",
                       path.GetString());
        return 0;
    }
    int kind = 0;
    int type = 0;
    // A class outside the table gives kind 0 and the interface is still recorded, so an answer of
    // 0 does not by itself mean that the path was held already.
    DeviceChange::GetKindForClass(event->strClass, &kind, &type);
    CInterface record;
    record.m_strDevicePath = path;
    record.m_nKind = kind;
    BYTE descriptor[9] = {};
    if (CVYXUSBUtilities::GetInterfaceDescriptor(path, descriptor) == VYX_OK)
    {
        // Skips the descriptor's leading length and type bytes: 2 + 7 = 9, the whole buffer. After
        // a failed read the record goes in without these bytes.
        std::memcpy(record.m_descriptor, descriptor + 2, 7);
    }
    m_interfaces.Add(record);
    return kind;
}

CString CVYXDetectionSession::GetProductDescriptor(VYXDeviceEvent* event)
{
    CString product;
    if (HasSessionClass(event->strClass))
    {
        if (CVYXUSBUtilities::GetStringDescriptor(event->strName, 1, &product, 0) == VYX_OK)
        {
            LogCoreMessage(m_wDeviceId, 1, 2,
                           "CVYXDetectionSession::GetProductDescriptor - ProductString = (%s)",
                           product.GetString());
            return product;
        }
        LogCoreMessage(m_wDeviceId, 4, 2, "CVYXDetectionSession::GetProductDescriptor - Failed");
    }
    // The second try for the classes with a session and the only one for the rest. A failure here
    // gives an empty text, which NotifyDetectionCallbacks leaves out of the record.
    if (CVYXUSBUtilities::GetStringDescriptor(event->strName, 1, &product, 0) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "CVYXDetectionSession::GetProductDescriptor - Failed");
        product.Empty();
    }
    return product;
}

bool CVYXDetectionSession::NotifyDetectionCallbacks(VYXDeviceEvent* event)
{
    if (!event)
    {
        return false;
    }
    VYXDeviceNotification record;
    record.devicePath = event->strName.GetString();
    const auto guid = platform::base::ParseGuid(std::string_view(event->strClass.GetString()));
    // A class text that does not parse becomes GUID_NULL, which gets class code -1. The event is
    // reported all the same.
    record.interfaceClass = guid.value_or(GUID_NULL);
    // Whatever is not an arrival counts as a removal, so callers must pass only these two kinds of
    // event, as HandleDetectionNotification does.
    record.removal = event->dwEvent == kDeviceArrival ? 0 : 1;
    record.classCode = GetInterfaceClassCode(&record.interfaceClass);
    record.deviceId = m_wDeviceId;
    record.wait = 0;
    record.timeoutMs = 30000;
    record.deviceType = event->dwDeviceType;
    LogCoreMessage(m_wDeviceId, 1, 2, "|dNotification| - %x, %s",
                   static_cast<unsigned>(event->dwEvent), event->strName.GetString());
    // Declared outside the branch so that its text is still there while the callbacks run. On a
    // removal nothing is read, as the device has left.
    CString product;
    if (record.removal == 0)
    {
        product = GetProductDescriptor(event);
        if (!product.IsEmpty())
        {
            record.productString = product.GetString();
        }
    }
    CDetectionMgr* manager = CDetectionMgr::GetInstance();
    return manager && manager->ProcessDeviceInterface(&record);
}

// For an arrival the answer is 1 when the callbacks took the record, for a removal 1 when
// DeviceRemoval succeeded. DeviceChangeNotice does not use the answer.
int DeviceChange::HandleDetectionNotification(VYXDeviceEvent* event)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    if (!manager || !ids)
    {
        return 0;
    }
    CString path = event->strName;
    path.MakeLower();
    if (event->strClass.CompareNoCase(std::string(platform::device::kClassUsbHub).c_str()) == 0)
    {
        // Hubs are the device-id manager's in either mode.
        ids->AddRemoveUSBHub(path, event->dwEvent == kDeviceRemoval);
        return 0;
    }
    // As for the sessions: a device of another maker is never reported,
    // and a port is checked by its vendor id too.
    if (event->dwEvent == kDeviceArrival && CVYXUSBUtilities::ValidateVendor(path) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::HandleDetectionNotification -  (%s)",
                       path.GetString());
        return 0;
    }
    if (event->dwEvent == kDeviceArrival)
    {
        CString location;
        if (!ids->GetTIDKey(path, &location))
        {
            return 0;
        }
        VYXDeviceSessionInfo info = GetDeviceSessionInfo(*event);
        info.strExtra = location;
        info.nSessionType = enumSessionType_Detection;
        std::shared_ptr<CVYXDeviceSession> held = manager->FindSessionByLocation(location);
        // A session of another type at this location casts to null, and a detection session is
        // then made.
        auto session = std::dynamic_pointer_cast<CVYXDetectionSession>(held);
        if (!session)
        {
            info.wDeviceId = ids->AllocUSBDeviceID(event);
            session = std::make_shared<CVYXDetectionSession>();
            session->Initialize(info);
            // The id is tested first, so a session without a valid id never reaches InsertSession.
            if (info.wDeviceId == 0xFFFF || manager->InsertSession(session) != VYX_OK)
            {
                LogCoreMessage(0xFFFF, 4, 2, "|DETECT| - Failed to create session");
                return 0;
            }
        }
        session->AddInterface(event);
        int kind = 0;
        int type = 0;
        DeviceChange::GetKindForClass(event->strClass, &kind, &type);
        CVYXUSBConfigMgr* switcher = CVYXUSBConfigMgr::GetInstance();
        VYXSwitchParams params;
        switcher->BuildSwitchParams(kind, session.get(), &params);
        int told = 0;
        // With mode 1 the phone is about to be switched, so this arrival is an intermediate one
        // and is reported only when the manager asks for those. The callbacks hear of it before
        // the switch starts.
        if (params.nMode != 1 || manager->GetPostIntermediateIntf())
        {
            told = session->NotifyDetectionCallbacks(event) ? 1 : 0;
        }
        if (params.nMode == 1)
        {
            const int switched = switcher->RunAutoSwitch(session.get(), &params);
            if (switched != VYX_OK)
            {
                LogCoreMessage(session->GetDeviceId(), VYX_LOG_WARNING, 2,
                               "|DETECT| - Automatic switch answered (%d)", switched);
            }
        }
        return told;
    }
    if (event->dwEvent != kDeviceRemoval)
    {
        return 0;
    }
    std::unique_ptr<CVYXSessionList::CIterator> at = manager->GetDeviceIterator(path);
    auto session = std::dynamic_pointer_cast<CVYXDetectionSession>(at ? at->GetSession() : nullptr);
    // DeviceRemoval fetches an iterator of its own for this path, so this one is released before
    // that and before the callbacks run. The shared pointer keeps the session alive meanwhile.
    at.reset();
    // Told before DeviceRemoval, which takes the interface out and may delete the session. The
    // test is the one DeviceRemoval uses for its removal message.
    if (session && (!session->IsTransitionPending() || manager->GetPostIntermediateIntf()))
    {
        session->NotifyDetectionCallbacks(event);
    }
    return DeviceRemoval(path) ? 1 : 0;
}

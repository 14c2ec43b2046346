/*
 * Runs one thread whose message loop turns interface arrivals and removals into events for a
 * phone's state machine. ProcessMessage notes each handled interface in m_Plugged, even while the
 * user's session is inactive, so that OnSessionChanged can later take up or let go of the same
 * interfaces. An arrival goes through ActOnArrival, which holds the interface mapping, to
 * HandleInterfaceArrival, which reads the phone's descriptors, finds or creates its CPhone and
 * sends PhoneConnected. A removal goes straight to HandleInterfaceRemoval and ends as
 * PhoneDisconnected. The session check has to be set before Start, because the thread asks it
 * before reading its first message.
 */
#include "helper/service/PhoneManager.h"

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/LowerText.h"
#include "helper/service/PhoneFamilies.h"
#include "helper/service/Process.h"
#include "helper/service/RoutingEngine.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceMain.h"
#include "platform/base/format.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace
{
struct KindRow
{
    int nKind;
    ConnectionKind connection;
    const char* pszWord;
};

// Several kinds share one connection: accessory and modem both become E_MODEM, MTP and PTP both
// become E_MTP. A kind without a row is still reported, as E_NOT_SUPPORTED, by the callers of
// FindKind.
const KindRow kKinds[] = {
    {VYX_INTF_ACCESSORY, E_MODEM, "INTF_MODEM"}, {VYX_INTF_MODEM, E_MODEM, "INTF_MODEM"},
    {VYX_INTF_TEST_COMMAND, E_TC, "INTF_WRB"},   {VYX_INTF_MSD, E_MASS_STORAGE, "INTF_MSD"},
    {VYX_INTF_MTP, E_MTP, "INTF_MTP"},           {VYX_INTF_PTP, E_MTP, "INTF_MTP"},
    {VYX_INTF_DIAG, E_DIAG, "INTF_DIAG"},
};

const KindRow* FindKind(int nKind)
{
    for (const KindRow& row : kKinds)
    {
        if (row.nKind == nKind)
        {
            return &row;
        }
    }
    return nullptr;
}

// Filters the raw message value before it is narrowed to int: 17 and 21 pass, while 16 and 22 are
// dropped and never reach m_Plugged.
bool IsHandledKind(LPARAM lKind)
{
    return lKind == 1 || lKind == 2 || (lKind >= 17 && lKind <= 21);
}

// Copies the text whole when it fits the field (its NUL included), else
// its first characters up to the field's size less one.
template <std::size_t N>
void CopyCut(char (&field)[N], const std::string& text)
{
    // With a field of 16 characters, a text of 20 keeps its first 15, which leaves room for the
    // NUL.
    const std::string cut = text.substr(0, N - 1);
    if (!platform::base::CopyWhole(field, std::string_view(cut)))
    {
        field[0] = 0;
    }
}
} // namespace

PhoneManager::PhoneManager() = default;

PhoneManager::~PhoneManager()
{
    // The thread has to end before the map is touched, since it uses the phones without a lock.
    // The clear then covers phones created by direct calls while no thread ran.
    Stop();
    m_Phones.clear();
}

// Does nothing when no thread runs, so a second call, such as the destructor's, is harmless. It
// must not be called on the manager's own thread, which would then wait for its own end.
void PhoneManager::Stop()
{
    if (m_hThread)
    {
        platform::msg::PostThreadMessageW(m_dwThreadId, WM_QUIT, 0, 0);
        platform::sync::WaitForSingleObject(m_hThread, INFINITE);
        platform::sync::CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_dwThreadId = 0;
    }
}

bool PhoneManager::Start()
{
    // A manual-reset event, not yet signalled. Start returns only after the new thread has its
    // queue, so a message posted right after Start, Stop's WM_QUIT included, has somewhere to go.
    HANDLE hReady = platform::sync::CreateEvent(TRUE, FALSE);
    m_hThread = platform::sync::CreateThread(
        [this, hReady]
        {
            MSG msg;
            // Makes sure the queue exists before anyone posts to it.
            platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_NOREMOVE);
            platform::sync::SetEvent(hReady);
            ThreadBody();
            return DWORD{0};
        },
        &m_dwThreadId);
    // Without a thread nobody would set the event, and the wait would never end.
    if (m_hThread)
    {
        platform::sync::WaitForSingleObject(hReady, INFINITE);
    }
    platform::sync::CloseHandle(hReady);
    return m_hThread != nullptr;
}

UINT PhoneManager::SessionChangedMessage()
{
    // Registered on the first call and kept. Registering the same name again gives the same
    // number, so sender and receiver agree on it.
    static const UINT message = platform::msg::RegisterWindowMessageW(u"CORVANA_SESSION_CHANGED");
    return message;
}

void PhoneManager::ThreadBody()
{
    // Without a check the session counts as active, so every arrival is acted on.
    m_bSessionActive = !m_SessionCheck || m_SessionCheck();
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and a negative value on an error; both end the loop.
    while (platform::msg::GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        ProcessMessage(msg.message, msg.wParam, msg.lParam);
    }
    // Destroys the phones here, on the thread that used them, rather than on the one that calls
    // Stop.
    m_Phones.clear();
}

// The pointer is borrowed from m_Phones and is dead once the map is cleared or the entry replaced.
// Null means that no phone has this id.
CPhone* PhoneManager::FindPhone(WORD wDeviceId)
{
    const auto found = m_Phones.find(wDeviceId);
    return found == m_Phones.end() ? nullptr : found->second.get();
}

void PhoneManager::ProcessMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    const char* pszFunction = "PhoneManager::ProcessMessage";
    const ServiceMessages& messages = ServiceMessages::Get();
    // Keeps the low 16 bits only, so 0x10005 becomes device 5. It has a meaning just for the
    // arrival and removal messages.
    const WORD wDeviceId = static_cast<WORD>(wParam);
    if (nMessage == messages.WM_VYX_DEVICE_ARRIVAL || nMessage == messages.WM_VYX_MDMDEVICE_ARRIVAL)
    {
        if (!IsHandledKind(lParam))
        {
            return;
        }
        const int nKind = static_cast<int>(lParam);
        // A repeated arrival of the same device and kind is noted once, so a session change does
        // not act on it twice. The repeat itself is still acted on below.
        if (std::find(m_Plugged.begin(), m_Plugged.end(), std::pair{wDeviceId, nKind}) ==
            m_Plugged.end())
        {
            m_Plugged.emplace_back(wDeviceId, nKind);
        }
        // Tested after the interface was noted: one that arrives in an inactive session is taken
        // up when the session becomes active.
        if (!m_bSessionActive)
        {
            LogInfo(pszFunction) << "DEVICE_ARRIVAL " << nKind << " left alone: this user's "
                                 << "session is not the active one on " << kPhoneSeat;
            return;
        }
        ActOnArrival(nKind, wDeviceId);
    }
    else if (nMessage == messages.WM_VYX_DEVICE_REMOVAL)
    {
        if (IsHandledKind(lParam))
        {
            const int nKind = static_cast<int>(lParam);
            // Forgotten even while the session is inactive, or a later session change would act on
            // an interface that is gone.
            std::erase(m_Plugged, std::pair{wDeviceId, nKind});
            if (m_bSessionActive)
            {
                HandleInterfaceRemoval(nKind, wDeviceId);
            }
        }
    }
    else if (nMessage == SessionChangedMessage())
    {
        OnSessionChanged();
    }
    else if (nMessage == messages.WM_AGENT)
    {
        // Takes ownership of the frame whose address travels in lParam, so it is freed whatever
        // its type. The sender must not use or free it after posting.
        std::unique_ptr<AgentServiceFrame> pFrame(reinterpret_cast<AgentServiceFrame*>(lParam));
        if (pFrame && pFrame->type == E_AgentExit)
        {
            LogInfo(pszFunction) << "Receive Agent Exit";
            // The connection is closed before the state machine hears of the exit, because its
            // AgentExit handling counts on that.
            if (CCorvaConnectServer* pServer = CCorvaConnectServer::GetInstance())
            {
                pServer->CloseAgentConnection();
            }
            // The id outlives its phone and is 0 before the first one, so the lookup may find
            // nothing.
            if (CPhone* pPhone = FindPhone(m_wLastDeviceId))
            {
                const CPhoneStateMachine::AgentExit exitMessage;
                pPhone->GetStateMachine().ProcessMessage(&exitMessage);
            }
        }
    }
    else if (nMessage == messages.WM_AGENT_DISCONNECTED)
    {
        // An agent that ends with the service is not started again.
        if (IsServiceStopping())
        {
            LogInfo(pszFunction) << "Agent disconnected while the service stops";
            return;
        }
        LogInfo(pszFunction) << "Agent disconnected... starting it again";
        if (CCorvaConnectServer* pServer = CCorvaConnectServer::GetInstance())
        {
            pServer->StartCorvaConnectAgentProcess();
        }
    }
}

// Keeps the interface mapping for the whole handling of the arrival. HandleInterfaceArrival has
// several early returns, and all of them come back here, where the mapping is released.
void PhoneManager::ActOnArrival(int nInterfaceKind, WORD wDeviceId)
{
    VYXInterfaceMapping mapping;
    mapping.eIntf = nInterfaceKind;
    // Any result but 0 is a failure; the arrival is then dropped with nothing to release.
    if (const int nResult = Vyx().GetInterfaceMapping(&mapping, TRUE, wDeviceId))
    {
        LogInfo("PhoneManager::ProcessMessage")
            << "VYXGetInterfaceMapping failed, error code = " << nResult;
        return;
    }
    HandleInterfaceArrival(nInterfaceKind, wDeviceId);
    Vyx().ReleaseInterfaceHandle(wDeviceId, mapping.string);
}

// Acts only on a real change: a message that finds the session as it was returns at once. When the
// session is lost, the interfaces get removal events but stay in m_Plugged, so the next activation
// can take them up again.
void PhoneManager::OnSessionChanged()
{
    const bool bActive = !m_SessionCheck || m_SessionCheck();
    if (bActive == m_bSessionActive)
    {
        return;
    }
    m_bSessionActive = bActive;
    LogInfo("PhoneManager::OnSessionChanged")
        << "this user's session is " << (bActive ? "now" : "no longer") << " the active one on "
        << kPhoneSeat << ": " << (bActive ? "taking" : "letting go of") << " the "
        << static_cast<UINT>(m_Plugged.size()) << " interfaces plugged in";
    // A copy: acting on an interface may take long, and arrivals queue meanwhile.
    const std::vector<std::pair<WORD, int>> plugged = m_Plugged;
    for (const auto& [wDeviceId, nKind] : plugged)
    {
        if (bActive)
        {
            ActOnArrival(nKind, wDeviceId);
        }
        else
        {
            HandleInterfaceRemoval(nKind, wDeviceId);
        }
    }
}

// Puts a new phone under its id, destroying one already stored there. On failure both the map and
// m_wLastDeviceId keep their old values.
bool PhoneManager::CreatePhone(WORD wDeviceId, const std::string& pidText,
                               const std::string& productText)
{
    CPhone* pPhone = CPhoneFactory::CreatePhone(wDeviceId, pidText, productText);
    if (!pPhone)
    {
        LogInfo("PhoneManager::CreatePhone") << "Failed to create phone " << wDeviceId;
        return false;
    }
    m_wLastDeviceId = wDeviceId;
    m_Phones[wDeviceId].reset(pPhone);
    return true;
}

// Identifies the phone, makes sure the right object exists, then fills one PhoneConnectedInfo and
// gives it to the state machine. If a descriptor cannot be read or no phone is created, it returns
// without an event.
void PhoneManager::HandleInterfaceArrival(int nInterfaceKind, WORD wDeviceId)
{
    const char* pszFunction = "PhoneManager::HandleInterfaceArrival";
    CString product;
    if (const int nResult = Vyx().GetProductStringDescriptor(wDeviceId, &product))
    {
        LogError(pszFunction) << "VYXGetProductStringDescriptor failed error code=" << nResult;
        return;
    }
    VYXUSBDescriptorRecord descriptor{};
    if (const int nResult = Vyx().GetUSBDeviceDescriptor(wDeviceId, &descriptor))
    {
        LogError(pszFunction) << "VYXGetUSBDeviceDescriptor failed error code=" << nResult;
        return;
    }
    char szPid[16];
    // Product id 0x00AB becomes "0xab": no leading zeros and small letters, the form that GetPid
    // is compared with below.
    std::snprintf(szPid, sizeof szPid, "0x%x", descriptor.idProduct);
    const std::string pidText = Lower(szPid);
    const std::string productText = Lower(product.GetString());
    // The length is bounded by the field's size, since a serial number that fills the field need
    // not end in a NUL.
    const std::string serial(descriptor.serialNumber,
                             strnlen(descriptor.serialNumber, sizeof descriptor.serialNumber));

    CPhone* pPhone = FindPhone(wDeviceId);
    if (!pPhone)
    {
        if (!m_Phones.empty() || !CreatePhone(wDeviceId, pidText, productText))
        {
            return; // one phone at a time
        }
    }
    else if (pPhone->GetProduct() != productText || pPhone->GetPid() != pidText)
    {
        m_Phones.clear();
        if (!CreatePhone(wDeviceId, pidText, productText))
        {
            return;
        }
    }
    // Looked up again, because the branches above may have created the object or destroyed the one
    // that pPhone pointed to.
    pPhone = FindPhone(wDeviceId);
    pPhone->SetUsbIdentity({descriptor.idVendor, serial});

    // For these kinds the state machine gets two PhoneConnected events for one arrival. The first
    // carries only the connection kind and the two flags, so the wish to suppress autoplay goes
    // ahead of the slower work below; the complete one follows after at least 150 ms.
    if (pPhone->IsSuppressAutoplay() &&
        (nInterfaceKind == VYX_INTF_ACCESSORY || nInterfaceKind == VYX_INTF_MODEM ||
         nInterfaceKind == VYX_INTF_TEST_COMMAND))
    {
        PhoneConnectedInfo express;
        const bool bModem = nInterfaceKind != VYX_INTF_TEST_COMMAND;
        express.connectionKind = bModem ? E_MODEM : E_TC;
        express.suppressAutoplay = 1;
        express.expressMessage = 1;
        LogInfo(pszFunction)
            << (bModem ? "DEVICE_ARRIVAL--->INTF_MODEM => express msg for autoplay suppress"
                       : "DEVICE_ARRIVAL--->INTF_WRB => express msg for autoplay suppress");
        pPhone->SetLastInterfaceKind(nInterfaceKind);
        const CPhoneStateMachine::PhoneConnected message(express);
        pPhone->GetStateMachine().ProcessMessage(&message);
        platform::sync::Sleep(150);
    }

    PhoneConnectedInfo info;
    const KindRow* pKind = FindKind(nInterfaceKind);
    info.connectionKind = pKind ? pKind->connection : E_NOT_SUPPORTED;
    std::string address;
    if (nInterfaceKind == VYX_INTF_TEST_COMMAND)
    {
        CString ip;
        // A phone without a USB network has no address; the text stays empty.
        Vyx().GetWENKDeviceIPAddress(wDeviceId, &ip);
        address = ip.GetString();
        pPhone->SetAddress(address);
        LogInfo(pszFunction) << "DEVICE_ARRIVAL--->INTF_WRB [" << address.c_str() << "]";
    }
    else if (pKind)
    {
        LogInfo(pszFunction) << "DEVICE_ARRIVAL--->" << pKind->pszWord;
    }
    else
    {
        LogInfo(pszFunction) << "DEVICE_ARRIVAL--->E_NOT_SUPPORTED: " << nInterfaceKind;
    }

    if (nInterfaceKind == VYX_INTF_MSD)
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The repeat check uses m_Clock; the local time is only for the log. The stamp belongs to
        // the manager, not to a phone.
        const auto stamp = m_Clock();
        if (!m_bMassStorageSeen)
        {
            m_bMassStorageSeen = true;
            m_MassStorageStamp = stamp;
            LogInfo(pszFunction) << " TS at first MSD: " << local.tm_min << ":" << local.tm_sec;
        }
        else
        {
            // Elapsed time, whatever the wall clock did meanwhile.
            const auto delta =
                std::chrono::duration_cast<std::chrono::seconds>(stamp - m_MassStorageStamp);
            LogInfo(pszFunction) << " TS at subseq MSD: " << local.tm_min << ":" << local.tm_sec
                                 << " delta=" << static_cast<LONGLONG>(delta.count());
            // The difference is cut to whole seconds, so 58.9 s counts as 58 and is still a
            // repeat, while 59 s is a new arrival. An ignored arrival leaves the stamp alone: with
            // arrivals at 0, 40 and 80 s, the one at 40 is ignored and the one at 80 is measured
            // from 0 and counts.
            if (delta > kMassStorageRepeat)
            {
                m_MassStorageStamp = stamp;
                LogInfo(pszFunction) << "DO NOT Ignore MSD... reset TS at first MSD ["
                                     << static_cast<LONGLONG>(delta.count()) << "]";
            }
            else
            {
                LogInfo(pszFunction) << "Ignore MSD";
                // The event is still sent; only this flag marks it as a repeat.
                info.skipCarrierLaunch = 1;
            }
        }
    }

    CopyCut(info.phoneAddress, address);
    CopyCut(info.phoneKey, serial);
    info.ipTunnelSupported = pPhone->IsIpTunnel();
    info.portalSupported = pPhone->IsPortalSupported();
    info.reminderSupported = pPhone->IsUpdateReminderSupported();
    info.hideIcon = pPhone->IsHideIcon();
    info.suppressAutoplay = pPhone->IsSuppressAutoplay();
    // Asked anew at each arrival, since programs may have started or ended in between.
    info.mainProgramRunning = IsMainProgramRunning();
    info.stateMachineType = pPhone->GetFamilyCode();
    LogInfo(pszFunction) << " m_bShallSuppressAutoWin= " << pPhone->IsSuppressAutoplay();
    // Stored before the event goes out, because handling the event can lead to the phone's Run.
    pPhone->SetLastInterfaceKind(nInterfaceKind);
    const CPhoneStateMachine::PhoneConnected message(info);
    pPhone->GetStateMachine().ProcessMessage(&message);
}

bool PhoneManager::IsMainProgramRunning()
{
    // The installer is matched by the start of its name, so "TSY_installer_2" counts as well. The
    // program itself must match whole, or "TSY" would fit every name that begins with it. The
    // later checks run only if the earlier ones find nothing.
    return IsProcessRunning("TSY_installer", nullptr, true) ||
           IsProcessRunning("TSY", nullptr, false) || RoutingEngine::IsCorvaAppRunning();
}

// Reports a lost interface to the phone's state machine. There may be no phone for it, as when its
// descriptors could not be read on arrival; that is logged and nothing is sent.
void PhoneManager::HandleInterfaceRemoval(int nInterfaceKind, WORD wDeviceId)
{
    const char* pszFunction = "PhoneManager::HandleInterfaceRemoval";
    CPhone* pPhone = FindPhone(wDeviceId);
    if (!pPhone)
    {
        LogInfo(pszFunction) << "ERROR Device ID doesn't exist for Removal " << wDeviceId;
        return;
    }
    const KindRow* pKind = FindKind(nInterfaceKind);
    if (pKind)
    {
        LogInfo(pszFunction) << "DEVICE_REMOVAL--->" << pKind->pszWord;
    }
    else
    {
        LogInfo(pszFunction) << "DEVICE_REMOVAL--->E_NOT_SUPPORTED: " << nInterfaceKind;
    }
    PhoneDisconnectedInfo info;
    // The disconnected state needs both this flag and the E_TC kind to decide whether Internet
    // sharing has to be stopped.
    info.ipTunnelSupported = pPhone->IsIpTunnel();
    info.connectionKind = pKind ? pKind->connection : E_NOT_SUPPORTED;
    const CPhoneStateMachine::PhoneDisconnected message(info);
    pPhone->GetStateMachine().ProcessMessage(&message);
}

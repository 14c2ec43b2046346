// The session manager's requests for a phone's USB network session.

#include "phonelink/core/MultiSession.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/WenkSocketSession.h"

namespace
{
// The device's USB network session, alone or as a member; 7 for an
// unknown device, 97 when it has none.
int FindWenk(CVYXSessionMgr& manager, WORD deviceId, std::shared_ptr<CVYXWenkSocketSession>* wenk)
{
    std::shared_ptr<CVYXDeviceSession> session = manager.GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    // In a multi session the network session is one of the members. An empty member makes the cast
    // below give null, and so ends in VYX_NO_WENK_SESSION.
    if (session->GetSessionType() == enumSessionType_Multi)
    {
        CVYXMultiSession::Member member;
        static_cast<CVYXMultiSession&>(*session).GetMemberByType(enumSessionType_Wenk, &member);
        session = member;
    }
    *wenk = std::dynamic_pointer_cast<CVYXWenkSocketSession>(session);
    return *wenk && (*wenk)->GetTransportType() == 4 ? VYX_OK : VYX_NO_WENK_SESSION;
}
} // namespace

// The id 0xFFFF is answered with false without a lookup.
bool CVYXSessionMgr::HasWENKSession(const WORD* deviceId)
{
    std::shared_ptr<CVYXWenkSocketSession> wenk;
    return *deviceId != 0xFFFF && FindWenk(*this, *deviceId, &wenk) == VYX_OK;
}

int CVYXSessionMgr::GetWENKDeviceIPAddress(WORD deviceId, CString* address)
{
    std::shared_ptr<CVYXWenkSocketSession> wenk;
    const int found = FindWenk(*this, deviceId, &wenk);
    if (found == VYX_OK)
    {
        *address = wenk->GetDeviceIP();
    }
    return found;
}

// An error can come from two places: the search for the session, or the session's own answer for
// the service name. *port is left to the session.
int CVYXSessionMgr::GetWENKDevicePortNumber(WORD deviceId, CString service, int* port)
{
    std::shared_ptr<CVYXWenkSocketSession> wenk;
    const int found = FindWenk(*this, deviceId, &wenk);
    return found == VYX_OK ? wenk->GetServicePort(service, port) : found;
}

// The table is updated before the reconnect. When that fails, the running connection is left as it
// is and VYX_WRITE_INI_FAILED comes back; otherwise the result is that of the reconnect.
int CVYXSessionMgr::SetWENKPortStaus(WORD deviceId, const CList<tagWenkPortStatusStruct>* list)
{
    std::shared_ptr<CVYXWenkSocketSession> wenk;
    const int found = FindWenk(*this, deviceId, &wenk);
    if (found != VYX_OK)
    {
        return found;
    }
    if (!UpdatePortStatusTable(deviceId, list))
    {
        LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                       "CVYXSessionMgr::SetWENKPortStaus - Update port status failed");
        return VYX_WRITE_INI_FAILED;
    }
    return wenk->Reconnect();
}

/*
 * Presents several sessions of one device as a single session. Operations on a particular
 * interface first find the member that reports holding it, by handle, path or kind, and pass the
 * call on; queries about the whole device walk the members and add up, merge or take the first
 * successful answer. Both routes work on the copied list from Members(), not on the shared one.
 * Sessions enter through AddSession and leave when their last interface is removed or everything
 * is closed.
 */
#include "phonelink/core/MultiSession.h"

#include "phonelink/core/Messages.h"

CVYXMultiSession::CVYXMultiSession()
{
    m_nSessionType = enumSessionType_Multi;
}

CVYXMultiSession::~CVYXMultiSession()
{
    // Done here because m_sessions no longer exists when the base destructor runs.
    CloseAllInterfaces();
}

std::vector<CVYXMultiSession::Member> CVYXMultiSession::Members()
{
    std::lock_guard hold(m_csSessions);
    return m_sessions;
}

// Members are asked in the order they were added, and the first for which the predicate returns
// true wins; null when none does. The predicate runs without m_csSessions, so it may block or call
// back into this object.
CVYXMultiSession::Member
CVYXMultiSession::FindMember(const std::function<bool(CVYXDeviceSession&)>& holds)
{
    for (const Member& member : Members())
    {
        if (holds(*member))
        {
            return member;
        }
    }
    return nullptr;
}

CVYXMultiSession::Member CVYXMultiSession::FindMemberByHandle(int handle)
{
    return FindMember(
        [handle](CVYXDeviceSession& member)
        {
            CInterface scratch;
            return member.GetInterfaceByHandle(handle, scratch) == VYX_OK;
        });
}

CVYXMultiSession::Member CVYXMultiSession::FindMemberByKind(int kind)
{
    return FindMember(
        [kind](CVYXDeviceSession& member)
        {
            CInterface scratch;
            return member.GetInterfaceByKind(kind, scratch) == VYX_OK;
        });
}

CVYXMultiSession::Member CVYXMultiSession::FindMemberByPath(const CString& path)
{
    return FindMember(
        [&path](CVYXDeviceSession& member)
        {
            CInterface scratch;
            return member.GetInterfaceByPath(path, scratch) == VYX_OK;
        });
}

// Matches by address. The position holds only until a member is removed, since later ones then
// move down.
int CVYXMultiSession::IndexOfMember(const CVYXDeviceSession* session)
{
    std::lock_guard hold(m_csSessions);
    for (std::size_t i = 0; i < m_sessions.size(); ++i)
    {
        if (m_sessions[i].get() == session)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CVYXMultiSession::AddSession(Member session)
{
    if (!session)
    {
        return false;
    }
    int count = 0;
    {
        // The type check and the insertion share one lock hold, so two threads cannot both add the
        // same type. The session's getters run inside it and must not call back into this object,
        // because the mutex is not recursive.
        std::lock_guard hold(m_csSessions);
        for (const Member& member : m_sessions)
        {
            if (member->GetSessionType() == session->GetSessionType())
            {
                return false;
            }
        }
        // These fields stay as they are if the first member leaves; they are filled again only
        // when a session is added to an empty list.
        if (m_sessions.empty())
        {
            // The device is known by its first member.
            m_strSymbolicName = session->GetSymbolicName();
            m_wDeviceId = session->GetDeviceId();
            m_strConfiguration = session->GetConfiguration();
            m_strProduct = session->GetProductString();
            m_nState = session->GetState();
            m_nTransportType = session->GetTransportType();
        }
        m_sessions.push_back(session);
        count = static_cast<int>(m_sessions.size());
    }
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "|AddSession| - type = (%#06x), multi size = (%d)",
                   static_cast<unsigned>(session->GetSessionType()), count);
    return true;
}

bool CVYXMultiSession::GetMemberByType(int sessionType, Member* member)
{
    if (!member)
    {
        return false;
    }
    *member = FindMember([sessionType](CVYXDeviceSession& candidate)
                         { return candidate.GetSessionType() == sessionType; });
    return *member != nullptr;
}

// All or nothing: one failing member empties the array again, so no partial list is returned. With
// no members the result is VYX_OK and an empty array.
int CVYXMultiSession::GetAllInterface(CArray<CInterface>& out)
{
    out.RemoveAll();
    for (const Member& member : Members())
    {
        CArray<CInterface> part;
        if (member->GetAllInterface(part) != VYX_OK)
        {
            out.RemoveAll();
            return VYX_FAILED;
        }
        out.Append(part);
    }
    return VYX_OK;
}

int CVYXMultiSession::GetInterfaceByPath(const CString& path, CInterface& out)
{
    for (const Member& member : Members())
    {
        if (member->GetInterfaceByPath(path, out) == VYX_OK)
        {
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

int CVYXMultiSession::GetInterfaceByHandle(int handle, CInterface& out)
{
    for (const Member& member : Members())
    {
        if (member->GetInterfaceByHandle(handle, out) == VYX_OK)
        {
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

int CVYXMultiSession::GetInterfaceByKind(int kind, CInterface& out)
{
    for (const Member& member : Members())
    {
        if (member->GetInterfaceByKind(kind, out) == VYX_OK)
        {
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

int CVYXMultiSession::GetInterfaceCount()
{
    int count = 0;
    for (const Member& member : Members())
    {
        count += member->GetInterfaceCount();
    }
    return count;
}

// The kind only picks the member: "Corvana BP Flash" maps to kind 10, and the first holder of that
// kind receives the name itself. When no member holds the kind, there is nothing to close and the
// answer is VYX_OK.
int CVYXMultiSession::CloseInterfaceByName(const CString& name)
{
    Member member = FindMemberByKind(GetInterfaceKindByName(name.Str()));
    return member ? member->CloseInterfaceByName(name) : VYX_OK;
}

bool CVYXMultiSession::CloseAllInterfaces()
{
    std::vector<Member> members;
    {
        std::lock_guard hold(m_csSessions);
        // Emptying the list first means that new lookups find no member and a second caller finds
        // nothing to close, while the closing runs outside the lock.
        members.swap(m_sessions);
    }
    for (const Member& member : members)
    {
        member->CloseAllInterfaces();
    }
    return true;
}

void CVYXMultiSession::CloseInterfaceHandles()
{
    CloseAllInterfaces();
}

int CVYXMultiSession::FindHandleByKind(int kind)
{
    for (const Member& member : Members())
    {
        const int handle = member->FindHandleByKind(kind);
        if (handle != -1)
        {
            return handle;
        }
    }
    return -1;
}

int CVYXMultiSession::FindHandleByName(const CString& name)
{
    for (const Member& member : Members())
    {
        const int handle = member->FindHandleByName(name);
        if (handle != -1)
        {
            return handle;
        }
    }
    return -1;
}

int CVYXMultiSession::ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                               int extra)
{
    // When no member holds the handle, buffer and length are left as the caller set them.
    Member member = FindMemberByHandle(handle);
    if (!member)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXMultiSession::ReadData - Unable to get session");
        return VYX_UNKNOWN_DEVICE;
    }
    return member->ReadData(handle, pipe, buffer, length, timeoutMs, extra);
}

bool CVYXMultiSession::WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                                 DWORD timeoutMs)
{
    Member member = FindMemberByHandle(handle);
    if (!member)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXMultiSession::WriteData - Unable to get session");
        return false;
    }
    return member->WriteData(handle, pipe, buffer, length, timeoutMs);
}

bool CVYXMultiSession::GetInterfaceDescriptor(int handle, BYTE descriptor[9])
{
    Member member = FindMemberByHandle(handle);
    return member && member->GetInterfaceDescriptor(handle, descriptor);
}

bool CVYXMultiSession::GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int number)
{
    Member member = FindMemberByPath(path);
    return member && member->GetInterfaceDescriptor(path, descriptor, number);
}

void CVYXMultiSession::ResetTCMDIndex()
{
    if (Member member = FindMemberByKind(VYX_INTF_TEST_COMMAND))
    {
        member->ResetTCMDIndex();
    }
}

int CVYXMultiSession::GetWRBProtocol()
{
    Member member = FindMemberByKind(VYX_INTF_TEST_COMMAND);
    return member ? member->GetWRBProtocol() : 255;
}

int CVYXMultiSession::GetTCMDIndex()
{
    Member member = FindMemberByKind(VYX_INTF_TEST_COMMAND);
    return member ? member->GetTCMDIndex() : 8;
}

// Answers from the test-command member, not from the m_nTransportType copied in AddSession, and
// gives 0 when there is none.
int CVYXMultiSession::GetTransportType()
{
    Member member = FindMemberByKind(VYX_INTF_TEST_COMMAND);
    return member ? member->GetTransportType() : 0;
}

int CVYXMultiSession::RemoveInterface(const CString& path, int* kind)
{
    *kind = 0;
    Member member = FindMemberByPath(path);
    if (!member)
    {
        return 0;
    }
    // The member's return value is not used; the result is what *kind holds afterwards.
    member->RemoveInterface(path, kind);
    if (member->GetInterfaceCount() == 0)
    {
        std::lock_guard hold(m_csSessions);
        // The local pointer still holds a reference, so the erased session cannot be destroyed
        // until the lock is released. Erasing compares pointers and does nothing if another thread
        // already took the member out.
        std::erase(m_sessions, member);
    }
    return *kind;
}

bool CVYXMultiSession::HasInterface(const CString& path)
{
    return FindMemberByPath(path) != nullptr;
}

int CVYXMultiSession::GetInterfaceDescriptorValue(const int* handle, const unsigned* field,
                                                  BYTE* out)
{
    Member member = FindMemberByHandle(*handle);
    return member ? member->GetInterfaceDescriptorValue(handle, field, out)
                  : VYX_INTERFACE_NOT_FOUND;
}

// Bits are merged into what the array already holds, so the caller sets both elements beforehand.
// Starting from {0, 0}, members with types 2 and 4 and transports 1 and 2 would give {7, 3}. The
// lowest bit of out[0] is set even without members.
int CVYXMultiSession::GetDevConnectivityInfo(int, int out[2])
{
    out[0] |= 1;
    for (const Member& member : Members())
    {
        out[0] |= member->GetSessionType();
        out[1] |= member->GetTransportType();
    }
    return VYX_OK;
}

// Only the two modem session types are asked; -1, a handle no member holds and a member of another
// type all give 0.
int CVYXMultiSession::TestModem(int handle)
{
    if (handle == -1)
    {
        return 0;
    }
    Member member = FindMemberByHandle(handle);
    if (member && (member->GetSessionType() == enumSessionType_Modem ||
                   member->GetSessionType() == enumSessionType_QCModem))
    {
        return member->TestModem(handle);
    }
    return 0;
}

int CVYXMultiSession::GetUSBDeviceDescriptor(VYXUSBDescriptorRecord* out)
{
    for (const Member& member : Members())
    {
        if (member->GetUSBDeviceDescriptor(out) == VYX_OK)
        {
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

// Only the record's handle selects the member; nothing happens when no member holds it.
void CVYXMultiSession::CloseInterface(const CInterface& record)
{
    if (Member member = FindMemberByHandle(record.m_hHandle))
    {
        member->CloseInterface(record);
    }
}

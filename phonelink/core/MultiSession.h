#pragma once

// A phone whose interfaces belong to sessions of several kinds (USB test
// command, modem, USB network, ADB ...), kept as the one session the
// manager holds for the device. It forwards each operation to the member
// that holds the interface in question, or combines the members' answers.
//
// Guarantees: at most one member per session type; the member list is read
// and changed only under its lock, and a member a call is forwarded to
// stays alive until that call returns, even when the device thread takes
// it out of the list meanwhile (the last holder deletes it). The lock is
// never held across a forwarded call, so a blocking read on one member
// does not hold up the others. Costs: one shared-pointer copy per
// forwarded call; lookups walk the members, of which a phone has a few.

#include "phonelink/core/DeviceSession.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CVYXMultiSession : public CVYXDeviceSession
{
public:
    using Member = std::shared_ptr<CVYXDeviceSession>;

    CVYXMultiSession();
    ~CVYXMultiSession() override;

    int GetAllInterface(CArray<CInterface>& out) override;
    int GetInterfaceByPath(const CString& path, CInterface& out) override;
    int GetInterfaceByHandle(int handle, CInterface& out) override;
    int GetInterfaceByKind(int kind, CInterface& out) override;
    int GetInterfaceCount() override;
    int CloseInterfaceByName(const CString& name) override;
    bool CloseAllInterfaces() override;
    void CloseInterfaceHandles() override;
    int FindHandleByKind(int kind) override;
    int FindHandleByName(const CString& name) override;
    int ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int extra) override;
    bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                   DWORD timeoutMs) override;
    bool GetInterfaceDescriptor(int handle, BYTE descriptor[9]) override;
    bool GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int number) override;
    void ResetTCMDIndex() override;
    int GetWRBProtocol() override;
    int GetTCMDIndex() override;
    int GetTransportType() override;
    int RemoveInterface(const CString& path, int* kind) override;
    bool HasInterface(const CString& path) override;
    int GetInterfaceDescriptorValue(const int* handle, const unsigned* field, BYTE* out) override;
    int GetDevConnectivityInfo(int unused, int out[2]) override;
    int TestModem(int handle) override;
    int GetUSBDeviceDescriptor(VYXUSBDescriptorRecord* out) override;
    void CloseInterface(const CInterface& record) override;

    // False for null and for a second member of a type already present.
    bool AddSession(Member session);
    bool GetMemberByType(int sessionType, Member* member);
    Member FindMemberByHandle(int handle);
    Member FindMemberByKind(int kind);
    Member FindMemberByPath(const CString& path);
    int IndexOfMember(const CVYXDeviceSession* session);

private:
    // A copy of the member list taken under the lock; the copies keep the
    // members alive while the caller works on them.
    std::vector<Member> Members();
    Member FindMember(const std::function<bool(CVYXDeviceSession&)>& holds);

    std::mutex m_csSessions;
    std::vector<Member> m_sessions;
};

#pragma once

// Device ids of phones, derived from the USB port they are plugged into:
// every hub gets a tree id (TID: root hubs 0, 1, ... or the SDK's
// configuration file; a hub behind another the parent's TID, a dot and the
// port), every port a location key (the hub's TID, a dot and the port), and
// a device an id by the configured mode: 0x10 the id of the event, 0x20 the
// id of the session already at the location or the lowest free one, 2 the
// ids the SDK's file fixes per root-hub port. A machine without USB hubs
// (virtual machines, CI) starts with no hubs named and no phones. One lock
// per map, the hub map's first.

#include "phonelink/core/VYX.h"

#include <map>
#include <mutex>
#include <string>

struct VYXDeviceEvent;

class CVYXDeviceIdMgr
{
public:
    virtual ~CVYXDeviceIdMgr() = default;

    [[nodiscard]] static int Initialize(int mode);
    static CVYXDeviceIdMgr* GetInstance();
    static int DeleteInstance();

    bool GetTIDKey(const CString& link, CString* key);
    WORD AllocUSBDeviceID(const VYXDeviceEvent* event);
    bool AddHubToTIDMap(const CString& hubLink);
    int AddRemoveUSBHub(const CString& hubLink, BOOL removal);
    [[nodiscard]] int LoadConfiguredDeviceId();
    bool AddAllHubs();
    // The hub's TID, or empty.
    CString GetHubTID(const CString& hubLink);
    int GetMode() const { return m_nMode; }

private:
    CVYXDeviceIdMgr() = default;
    // With m_csIds held: the lowest id from 0 to 999 that `used` refuses, or 0xFFFF.
    template <class Used>
    static WORD LowestFree(Used used);

    CString m_strConfigFile;
    int m_nMode = 0x20;
    std::recursive_mutex m_csHubs;
    std::mutex m_csIds;
    std::map<std::string, CString> m_mapHubTID;
    std::map<std::string, WORD> m_mapPortId;
};

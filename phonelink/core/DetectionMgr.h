#pragma once

// The detection callbacks of detection mode 2: the client's functions that
// are told of every arriving and departing phone interface in place of the
// sessions. One manager per library; registrations are kept in the order
// they were added, and a pass over them holds the manager's lock, so a
// registration made during a pass waits for it (the thread of the pass
// itself may register and unregister: the pass walks a copy of the list
// whose entries stay alive until it ends). A callback that throws ends the
// pass for that record.

#include "phonelink/core/VYX.h"

#include <list>
#include <memory>
#include <mutex>

struct CallbackParam
{
    ULONG_PTR context = 0;
    void* callback = nullptr;
};

using VYXDetectionCallback = void (*)(ULONG_PTR context, VYXDeviceNotification* record);

class CDetectionMgr
{
public:
    virtual ~CDetectionMgr();

    static CDetectionMgr* GetInstance();
    static void DeleteInstance();

    // 1 once the start-up's callback is registered, 0 otherwise (also on a
    // second start-up without a shut-down between them).
    static int DetectionInitialize(CallbackParam param);
    // 160 added, 161 already registered, 162 not added.
    [[nodiscard]] int DetectionRegisterCallback(const CallbackParam* param);
    // 0 removed, 163 not found.
    [[nodiscard]] int DetectionUnRegisterCallback(const CallbackParam* param);
    bool AddCallbackParam(const CallbackParam* param);
    bool RemoveCallbackParam(const CallbackParam* param);
    const CallbackParam* FindCallbackParam(const CallbackParam* param);
    void ClearCallbackList();
    // True when the list held a registration and every callback returned.
    bool ProcessDeviceInterface(VYXDeviceNotification* record);

private:
    CDetectionMgr() = default;

    bool m_bInitialized = false;
    std::recursive_mutex m_lock;
    std::list<std::shared_ptr<CallbackParam>> m_callbacks;
};

#pragma once

// How long the running contacts sync still needs: per kind of contact
// operation the planned and done counts and the time the done ones took.
// One instance per process, made on first use and deleted by the executor,
// so every contacts sync starts from zero. Used on the sync thread only.

#include "platform/base/wintypes.h"

class CPIMRemainingTime
{
public:
    enum Kind
    {
        kPhoneCreations,
        kBookCreations,
        kBookUpdates,
        kPhoneUpdates,
        kMerges,
        kKinds
    };

    static CPIMRemainingTime* GetInstance();
    // Deletes the instance; the next GetInstance makes a fresh one.
    static void DeleteInstance();

    void SetPlanned(Kind kind, DWORD count) { m_planned[kind] = count; }
    // One more operation of the kind, done in `elapsed` milliseconds.
    void AddDone(Kind kind, DWORD elapsed);
    // Seconds still needed; logs the figure.
    double CalculateRemainingTime();

    DWORD m_dwLastRefresh = 0;

private:
    DWORD m_planned[kKinds] = {};
    DWORD m_time[kKinds] = {};
    DWORD m_done[kKinds] = {};
};

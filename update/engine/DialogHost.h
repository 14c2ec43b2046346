#pragma once

// What the engine needs of the host of a session's dialogs: the hidden
// modal host that shows one dialog at a time as the states ask, hands the
// transfers' progress to the dialog on screen, and returns from its modal
// run when a state ends the session. The update dialogs' manager
// implements it (update/dialogs/FWLDialogManager.h).
//
// RefreshUI and RefreshProgressBar are called from any thread and hand
// their work to the host's own thread; the dialogs' buttons answer by
// calling the state machine's HandleMessage on that thread.

#include <functional>
#include <memory>
#include <string>

namespace Firmlift
{
// The dialogs by key; 22 is no dialog.
enum FWLDialogKey
{
    enumDialog_BatteryLow = 1,
    enumDialog_CallInProgress = 2,
    enumDialog_CheckForUpdate = 3,
    enumDialog_DeviceCheck = 4,
    enumDialog_DeviceDisconnected = 5,
    enumDialog_DifferentDevice = 6,
    enumDialog_DownloadFailed = 7,
    enumDialog_DownloadFile = 8,
    enumDialog_InternetConnecting = 9,
    enumDialog_InternetLost = 10,
    enumDialog_OTAInProgress = 11,
    enumDialog_PCSpaceLow = 12,
    enumDialog_ServerDown = 13,
    enumDialog_UpdateAvailable = 14,
    enumDialog_UpdateCancelled = 15,
    enumDialog_UpdateDevice = 16,
    enumDialog_UpdateFailed = 17,
    enumDialog_UpdateNotAvailable = 18,
    enumDialog_UpdateSuccessful = 19,
    enumDialog_UploadFile = 20,
    enumDialog_LiveUpdateRequired = 21,
    enumDialog_None = 22,
};

// The dialog a state id shows (the second screens are id + 10000).
int GetDialogKey(int stateId);

struct UpgradeProgress
{
    int percent = 0;
    std::string totalText;
    std::string doneText;
    int inMegabytes = 0;
};

class IFWLDialogHost
{
public:
    virtual ~IFWLDialogHost() = default;
    // Runs the session: once the host is ready, `start` is run on a thread
    // of its own (the kick-off); returns when Close was called.
    virtual void DoModal(std::function<void()> start) = 0;
    virtual bool RefreshUI(int stateId) = 0;
    virtual bool RefreshProgressBar(const UpgradeProgress& progress) = 0;
    // The states' end of the session (the modal run returns).
    virtual void Close() = 0;
};

// Makes the host of one session for the caller's window.
using DialogHostFactory = std::function<std::unique_ptr<IFWLDialogHost>(void* parent)>;
void SetDialogHostFactory(DialogHostFactory factory);
std::unique_ptr<IFWLDialogHost> CreateDialogHost(void* parent);
} // namespace Firmlift

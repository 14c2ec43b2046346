// The thread-adapter sessions through which the outside thread manager runs
// transfer items on a file-system object.

#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/massstorage/DevicePath.h"
#include "lib/device/massstorage/FileSys.h"
#include "lib/device/massstorage/Handles.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/text.h"
#include "platform/logging/export_guard.h"

#include <memory>

namespace Bulkvault
{
// The session holds a share of the file-system object, so the object outlives its own handle for
// as long as a session on it exists.
struct TransferSession
{
    std::shared_ptr<CFileSys> pFileSys; // kept while the session lives
    void* pUserData = nullptr;
    DeviceCallback pfnCallback = nullptr;
};
} // namespace Bulkvault

using Bulkvault::TransferSession;
using platform::logging::GuardExport;

namespace
{

// Folder and name are added up in UTF-16 units before they are joined, and a sum that reaches this
// value is refused. A folder of 200 units takes a name of 58 (258 in all), but not one of 59.
constexpr std::size_t kMaxTargetLength = 259;

void ReportFailure(const TransferSession& session, const TransferItemHead& item, DeviceResult code)
{
    if (!session.pfnCallback)
    {
        return;
    }
    TransferErrorRecord error{};
    error.lCode = code;
    Bulkvault::CopyField(error.wszSourcePath, item.wszSourcePath);
    Bulkvault::CopyField(error.wszTargetPath, item.wszTargetFolder);
    error.lDirection = item.lDirection;
    // The record is a local whose address travels as an integer, so a callback may read it only
    // until it returns and has to copy what it wants to keep. The callback's answer is ignored
    // here.
    session.pfnCallback(session.pUserData, DA_EVENT_ITEM_FAILED, 0,
                        reinterpret_cast<std::int64_t>(&error));
}

// A field of the item read only up to its end, terminated or not.
std::u16string Field(const WCHAR (&field)[260])
{
    // The bound is tested before the character is read. A field with all 260 units in use and no
    // terminator therefore gives 260 units, and nothing behind it is touched.
    std::size_t n = 0;
    while (n < 260 && field[n] != 0)
    {
        ++n;
    }
    return std::u16string(field, n);
}

// Gives 1 only when CopyFile was reached and returned something other than DA_S_OK. Items turned
// away earlier give 0: a missing session or item silently, a failed conversion or an overlong name
// through the callback.
BYTE RunItem(const std::shared_ptr<TransferSession>& session, const TransferItemHead* item)
{
    if (!session || !item || !session->pFileSys)
    {
        return 0;
    }
    // A cancel stays set on the file-system object until it is reset, so without this an item
    // would inherit the cancel of the one before it.
    session->pFileSys->ResetCancel();
    if (item->lFailureKind != 0)
    {
        if (session->pfnCallback)
        {
            DA_WriteLog(0, u"Transcoding Failed or DRM.");
            const DeviceResult codes[] = {0, DA_E_TRANSCODE1, DA_E_TRANSCODE2, DA_E_TRANSCODE3};
            // The kind comes from the caller and is used as an index only within the table: 2
            // gives DA_E_TRANSCODE2, while 7 or -1 is reported with code 0.
            const bool known = item->lFailureKind >= 1 && item->lFailureKind <= 3;
            ReportFailure(*session, *item, known ? codes[item->lFailureKind] : 0);
        }
        return 0;
    }
    const std::u16string source = Field(item->wszSourcePath);
    const std::u16string folder = Field(item->wszTargetFolder);
    std::u16string name = Field(item->wszTargetName);
    // Taken before the fallback below, so an item without a target name is copied under its
    // source's file name while CopyFile gets a null display name.
    const std::u16string display = name;
    if (name.empty())
    {
        name = Bulkvault::NamePart(source);
    }
    if (folder.size() + name.size() >= kMaxTargetLength)
    {
        DA_WriteLog(0, u"file name is too long.");
        ReportFailure(*session, *item, DA_E_TOOLONG);
        return 0;
    }
    const std::u16string target = Bulkvault::JoinPath(folder, name);
    const DeviceResult result =
        session->pFileSys->CopyFile(source.c_str(), target.c_str(), item->lDirection,
                                    display.empty() ? nullptr : display.c_str());
    return result != DA_S_OK ? 1 : 0;
}
} // namespace

// The callback and userData go to the file-system object as well as to the session, so userData
// must stay valid for copies made directly through that object too. A handle that is not a known
// file system gives null.
void* NMass_CreateSession(void* fs, DeviceCallback callback, void* userData)
{
    return GuardExport(
        "NMass_CreateSession", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            std::shared_ptr<Bulkvault::CFileSys> fileSys = Bulkvault::FileSystems().Find(fs);
            if (!fileSys)
            {
                return nullptr;
            }
            // The object's callback is the session's: the object reports.
            (void)fileSys->SetCallback(callback, userData);
            // The move empties fileSys, so the callback has to be set before this point.
            return Bulkvault::TransferSessions().Add(std::make_shared<TransferSession>(
                TransferSession{std::move(fileSys), userData, callback}));
        });
}

BYTE NMass_RunThread(void* handle, const TransferItemHead* item)
{
    // An item that stopped on an exception was not copied.
    return GuardExport("NMass_RunThread", BYTE{1},
                       [&] { return RunItem(Bulkvault::TransferSessions().Find(handle), item); });
}

// The cancel is set on the file-system object, not on the session, so it reaches whatever that
// object is copying. An unknown handle also gives DA_S_OK.
DeviceResult NMass_CancelSession(void* handle)
{
    return GuardExport("NMass_CancelSession", DA_E_FAILED,
                       [&]
                       {
                           // This reference of its own keeps the session and its file-system
                           // object alive through Cancel, even if the handle is destroyed
                           // meanwhile.
                           const std::shared_ptr<TransferSession> session =
                               Bulkvault::TransferSessions().Find(handle);
                           if (session && session->pFileSys)
                           {
                               session->pFileSys->Cancel();
                           }
                           return DA_S_OK;
                       });
}

void NMass_DestroySession(void* handle)
{
    GuardExport("NMass_DestroySession", [&] { Bulkvault::TransferSessions().Take(handle); });
}

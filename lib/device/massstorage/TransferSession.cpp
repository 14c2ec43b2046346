// The thread-adapter sessions through which the outside thread manager runs
// transfer items on a file-system object.

#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/massstorage/DevicePath.h"
#include "lib/device/massstorage/FileSys.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/text.h"

#include <new>

namespace
{
struct TransferSession
{
    Bulkvault::CFileSys* pFileSys;
    void* pUserData;
    DeviceCallback pfnCallback;
};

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
    session.pfnCallback(session.pUserData, DA_EVENT_ITEM_FAILED, 0,
                        reinterpret_cast<std::int64_t>(&error));
}

// A field of the item read only up to its end, terminated or not.
std::u16string Field(const WCHAR (&field)[260])
{
    std::size_t n = 0;
    while (n < 260 && field[n] != 0)
    {
        ++n;
    }
    return std::u16string(field, n);
}
} // namespace

void* NMass_CreateSession(void* fs, DeviceCallback callback, void* userData)
{
    if (!fs)
    {
        return nullptr;
    }
    auto* session = new (std::nothrow)
        TransferSession{static_cast<Bulkvault::CFileSys*>(fs), userData, callback};
    if (session)
    {
        session->pFileSys->SetCallback(callback, userData);
    }
    return session;
}

BYTE NMass_RunThread(void* handle, const TransferItemHead* item)
{
    auto* session = static_cast<TransferSession*>(handle);
    if (!session || !item || !session->pFileSys)
    {
        return 0;
    }
    session->pFileSys->ResetCancel();
    if (item->lFailureKind != 0)
    {
        if (session->pfnCallback)
        {
            DA_WriteLog(0, u"Transcoding Failed or DRM.");
            const DeviceResult codes[] = {0, DA_E_TRANSCODE1, DA_E_TRANSCODE2, DA_E_TRANSCODE3};
            const bool known = item->lFailureKind >= 1 && item->lFailureKind <= 3;
            ReportFailure(*session, *item, known ? codes[item->lFailureKind] : 0);
        }
        return 0;
    }
    const std::u16string source = Field(item->wszSourcePath);
    const std::u16string folder = Field(item->wszTargetFolder);
    std::u16string name = Field(item->wszTargetName);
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

DeviceResult NMass_CancelSession(void* handle)
{
    if (auto* session = static_cast<TransferSession*>(handle); session && session->pFileSys)
    {
        session->pFileSys->Cancel();
    }
    return DA_S_OK;
}

void NMass_DestroySession(void* handle)
{
    delete static_cast<TransferSession*>(handle);
}

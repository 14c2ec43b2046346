#include "app/shell/main/PlanwellWrapper.h"

#include "app/ui/support/FolderHelpers.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/fs/folder_tree.h"

#include <filesystem>

namespace
{
// The store's one user name and password.
constexpr const char16_t* kCredential = u"613";
// In-process server and handler, local and remote server.
constexpr DWORD kClassContext = 0x17;
} // namespace

CPlanwellWrapper* CPlanwellWrapper::GetInstance()
{
    static CPlanwellWrapper instance;
    return &instance;
}

bool CPlanwellWrapper::Init()
{
    WCHAR folder[MAX_PATH] = {};
    if (!CreateZoriDataFolder(folder))
    {
        return false;
    }
    m_strDataFolder = folder;
    if (m_strDataFolder.empty() || m_strDataFolder.back() != u'/')
    {
        m_strDataFolder += u'/';
    }
    const std::filesystem::path data(platform::base::Utf16ToUtf8(m_strDataFolder));
    platform::fs::EnsureFolderTree(data / "Database");
    platform::fs::EnsureFolderTree(data / "SyncData");
    if (!Connect())
    {
        return false;
    }
    platform::com::Bstr credential(kCredential);
    platform::com::Bstr file(m_strDataFolder + u"Database/pim.db");
    return SUCCEEDED(
        m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), file.Get()));
}

bool CPlanwellWrapper::Connect()
{
    if (FAILED(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, kClassContext,
                                               IPimManagement::iid, m_management.ReceiveVoid())))
    {
        return false;
    }
    LONG error = 0;
    return SUCCEEDED(m_management->GetProfileAccess(&error, m_access.Receive()));
}

bool CPlanwellWrapper::SetCurrentProfile(const WCHAR* profileId)
{
    if (profileId == nullptr || !m_management)
    {
        return false;
    }
    platform::com::Bstr id(profileId);
    LONG error = 0;
    return SUCCEEDED(m_management->SetCurrentProfile(&error, id.Get()));
}

void CPlanwellWrapper::Close()
{
    if (m_management)
    {
        LONG error = 0;
        (void)m_management->ClosePimDatabase(&error);
    }
    m_access.Reset();
    m_management.Reset();
}

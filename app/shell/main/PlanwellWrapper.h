#pragma once

// The PIM store of the main program: the one PimManagement object, opened
// on "Database/pim.db" of the program's data folder, whose profile access
// the profile manager and the data providers use, and which is told the
// current profile. Registered as the settings layer's store link.

#include "app/settings/ProgramLinks.h"
#include "platform/com/com_ptr.h"
#include "server/pim/PlanwellLib.h"

#include <string>

class CPlanwellWrapper : public IPimStoreLink
{
public:
    static CPlanwellWrapper* GetInstance();

    // Makes the data folder's "Database" and "SyncData" folders, creates the
    // store and opens the database; false when the store or the database
    // cannot be had.
    [[nodiscard]] bool Init();
    [[nodiscard]] bool Connect();
    void Close();

    IPimManagement* GetPimManagement() override { return m_management.Get(); }
    IProfileAccess* GetProfileAccess() override { return m_access.Get(); }
    // False for a null id, without a store, and when the store refuses it.
    bool SetCurrentProfile(const WCHAR* profileId) override;

    const std::u16string& DataFolder() const { return m_strDataFolder; }

private:
    CPlanwellWrapper() = default;

    platform::com::ComPtr<IPimManagement> m_management;
    platform::com::ComPtr<IProfileAccess> m_access;
    std::u16string m_strDataFolder;
};

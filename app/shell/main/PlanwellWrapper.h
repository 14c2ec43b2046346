#pragma once

// The PIM store of the main program: the one PimManagement object, opened
// on "Database/pim.db" of the program's data folder, whose profile access
// the profile manager and the data providers use, and which is told the
// current profile. Registered as the settings layer's store link. The
// store's user name and password are one credential, the application
// setting PimDbCredential ("613" when it is absent or empty; the file is
// plain SQLite, and the credential protects nothing).
//
// Guarantees: a file the store finds damaged is set aside, with its logs,
// under a dated name beside it, and a new one made, so the program starts;
// a file it refuses for another reason (held by another program, of a
// newer release) is left as it is and the start refused. What a start lost
// of the file (set aside, found missing or empty) is said once, in words.

#include "app/settings/ProgramLinks.h"
#include "platform/com/com_ptr.h"
#include "server/pim/PlanwellLib.h"

#include <string>

class CPlanwellWrapper : public IPimStoreLink
{
public:
    static CPlanwellWrapper* GetInstance();

    // Makes the data folder's "Database" and "SyncData" folders, creates the
    // store and opens the database; false, with the reason in Refusal, when
    // the store or a database cannot be had.
    [[nodiscard]] bool Init();
    [[nodiscard]] bool Connect();
    void Close();

    // Why Init failed, as the person is told.
    const std::u16string& Refusal() const { return m_strRefusal; }
    // What the person is told once the settings are read: what the start
    // lost with a database set aside, or found missing or empty while the
    // settings name a phone's profile (whose choices it held); empty when
    // nothing was lost.
    std::u16string LossNotice() const;

    IPimManagement* GetPimManagement() override { return m_management.Get(); }
    IProfileAccess* GetProfileAccess() override { return m_access.Get(); }
    // False for a null id, without a store, and when the store refuses it.
    bool SetCurrentProfile(const WCHAR* profileId) override;

    const std::u16string& DataFolder() const { return m_strDataFolder; }

private:
    // What the start found of the database file.
    enum class Found
    {
        Readable, // or made at a first start
        Missing,
        Empty,
        Damaged, // set aside under the file name m_strSetAside
    };

    CPlanwellWrapper() = default;
    HRESULT Open(const std::u16string& file);
    // A damaged file set aside and a new one opened; false with the refusal.
    bool ReplaceDamaged(const std::u16string& file);
    // The database's folder as a person reads it.
    std::u16string DatabaseFolder() const;

    platform::com::ComPtr<IPimManagement> m_management;
    platform::com::ComPtr<IProfileAccess> m_access;
    std::u16string m_strDataFolder;
    std::u16string m_strRefusal;
    Found m_found = Found::Readable;
    std::u16string m_strSetAside;
};

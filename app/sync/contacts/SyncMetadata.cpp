/*
 * Builds the metadata record that ties a phone contact to its PC entry. The account name is worked
 * out once per process, while the type is whatever was last set and stays empty until then, so it
 * has to be set before records are built.
 */
#include "app/sync/contacts/SyncMetadata.h"

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/ContactConverter.h"

namespace
{
std::u16string g_accountType;
} // namespace

const std::u16string& SyncAccountName()
{
    static const std::u16string name = DefaultSyncAccountName();
    return name;
}

const std::u16string& SyncAccountType()
{
    return g_accountType;
}

void SetSyncAccountType(const std::u16string& type)
{
    // A shorter or empty type passes through whole, since substr from 0 takes at most what is
    // there.
    g_accountType = type.substr(0, 259);
}

CSmartPtr<ws::CMetadata_Nillable> BuildSyncMetadata(const std::u16string& pcEntryId,
                                                    std::int64_t pcVersion)
{
    CSmartPtr<ws::CMetadata_Nillable> metadata =
        ws::CMetadata_Nillable::CreateInstance(u"metadata_Nillable");
    // Callers get null when the record cannot be created.
    if (!metadata)
    {
        return nullptr;
    }
    metadata->SetSAccountName(SyncAccountName());
    metadata->SetSAccountType(SyncAccountType());
    metadata->SetIDeleted(0);
    metadata->SetSSync1(pcEntryId);
    metadata->SetSSync2(FormatInt64(pcVersion));
    return metadata;
}

CSmartPtr<ws::CMetadata_Nillable> BuildSyncMetadataFromDate(const std::u16string& pcEntryId,
                                                            DATE lastModification)
{
    return BuildSyncMetadata(pcEntryId, DateToEpochMilliseconds(lastModification));
}

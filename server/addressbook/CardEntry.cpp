/*
 * Builds card entries: Make creates the object and moves the given parts into it, and
 * MakeUnreadable reuses it with a new card. Both return null when creation fails.
 */
#include "server/addressbook/CardEntry.h"

ICardEntry* CCardEntry::Make(CVCard card, std::u16string entryId,
                             std::shared_ptr<CVCardFolder> folder, std::filesystem::path file)
{
    platform::com::ComObject<CCardEntry>* entry = nullptr;
    if (FAILED(platform::com::CreateObject(&entry)))
    {
        return nullptr;
    }
    entry->m_card = std::move(card);
    entry->m_entryId = std::move(entryId);
    entry->m_folder = std::move(folder);
    entry->m_file = std::move(file);
    return entry;
}

ICardEntry* CCardEntry::MakeUnreadable(std::u16string entryId)
{
    ICardEntry* entry = Make(CVCard::New(), std::move(entryId));
    if (entry)
    {
        // The downcast holds because Make creates nothing but CCardEntry objects.
        static_cast<CCardEntry*>(entry)->m_bUnreadable = true;
    }
    return entry;
}

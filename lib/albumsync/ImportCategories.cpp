// The PC categories that collect what a sync imports from the phone, one
// per media kind, and the media library's last-imported playlist that
// mirrors the music one after the sync.

#include "lib/albumsync/Tidewell.h"
#include "outside/Gearbox/Gearbox.h"

#include <algorithm>

namespace
{
// The import category's slot for an album of this media kind (-1: none).
int ImportSlotOf(std::int32_t type)
{
    switch (type)
    {
    case 0:
        return kImportPhoto;
    // Kinds 1, 6 and 7 share one slot, so a single category collects all three. SetLastImported
    // tests for the same three kinds, so keep both lists alike.
    case 1:
    case 6:
    case 7:
        return kImportMusic;
    case 2:
        return kImportVideo;
    default:
        return -1;
    }
}

} // namespace

// A missing export, a failed call, or the types "Normal" and "FlatFolder" all answer false. A
// category of unknown type thus counts as a folder, and EmptyList leaves its files alone.
bool CTidewell::IsList(void* session, UINT64 category) const
{
    WCHAR type[MAX_PATH] = {};
    if (m_category.NShelver_GetExternPlaylistType == nullptr ||
        m_category.NShelver_GetExternPlaylistType(session, category, type) != 0)
    {
        return false;
    }
    const std::u16string key = FieldText(type);
    return key != u"Normal" && key != u"FlatFolder";
}

// False means the category was left as it is. True means its entries were gone through, even when
// single removals failed.
bool CTidewell::EmptyList(void* session, UINT64 category)
{
    // A folder's items are the files themselves: removing them would delete
    // what earlier syncs imported.
    if (!IsList(session, category))
    {
        DA_WriteLog(0, u"Tidewell: category %x is a folder, its files stay", (unsigned)category);
        return false;
    }
    // Runs from the last index down, so a removal cannot shift entries still to be visited: three
    // entries are taken as 2, 1, 0.
    for (INT32 i = m_category.NShelver_GetNum(session, category, 0) - 1; i >= 0; --i)
    {
        LogUndone(u"NShelver_RemoveMedia", category,
                  m_category.NShelver_RemoveMedia(
                      session, category, m_category.NShelver_GetItemID(session, category, 0, i)) >=
                      0);
    }
    return true;
}

void CTidewell::SetImportCategory(std::int32_t kind, UINT64 id)
{
    // A kind without a slot gives -1, which must never reach the array as an index.
    const int slot = ImportSlotOf(kind);
    if (slot >= 0)
    {
        m_aidImport[slot] = id;
    }
}

void CTidewell::SetLastImported(const AlbumSyncLastImported& last)
{
    DA_WriteLog(0, u"enumTidewellProperty_SetLastImported: Name(%s),type(%d)",
                FieldText(last.wszName).c_str(), last.lType);
    // The id is taken for whatever kind is reported, but the name only for the music kinds, as
    // AddToImportCategory creates the music playlist under it.
    m_idLastImported = last.idPlaylist;
    if (last.lType == 1 || last.lType == 6 || last.lType == 7)
    {
        m_strLastImportedName = FieldText(last.wszName);
    }
}

// Handles the first description that copies from device to PC for a folder album (style 1 or 3)
// with a slot, then returns. One copied file is thus entered once, however many descriptions share
// it.
void CTidewell::AddToImportCategory(const std::vector<TransferDesc*>& list,
                                    const AlbumSyncProgress* record)
{
    for (const TransferDesc* desc : list)
    {
        const AlbumRecord& album = *desc->pAlbum;
        const std::int32_t style = album.stRequest.AlbumStyle;
        const int slot = ImportSlotOf(album.stRequest.Type);
        if (desc->nSourceSide != enumSide_Device || desc->nTargetSide != enumSide_Pc ||
            (style != 1 && style != 3) || slot < 0)
        {
            continue;
        }
        void* session = SessionOf(album, enumSide_Pc);
        if (session == nullptr)
        {
            return;
        }
        // Only the music category is created on demand. The new id is kept in the slot, so later
        // files go to the same playlist; a failed creation leaves 0 and ends the call below.
        if (m_aidImport[slot] == 0 && slot == kImportMusic &&
            m_category.NShelver_CreateExtrenPlaylist != nullptr && !m_strLastImportedName.empty())
        {
            m_aidImport[slot] =
                m_category.NShelver_CreateExtrenPlaylist(session, 0, m_strLastImportedName.c_str());
        }
        const UINT64 category = m_aidImport[slot];
        if (category == 0 || !m_category.NShelver_CheckValidID(session, category, 1))
        {
            return;
        }
        // What an earlier sync imported makes way for this sync's files.
        if (!m_abImportEmptied[slot])
        {
            // Set before emptying and whatever EmptyList answers, so the files this sync adds are
            // not cleared again by its next file.
            m_abImportEmptied[slot] = true;
            DA_WriteLog(0, u"Tidewell: Remove Imported File had happened.type is %d",
                        album.stRequest.Type);
            EmptyList(session, category);
        }
        // The written path wins over the second target path. Without a record, or with both empty,
        // nothing is inserted.
        std::u16string path = record ? FieldText(record->wszWrittenTargetPath) : std::u16string();
        if (path.empty() && record != nullptr)
        {
            path = FieldText(record->wszSecondTargetPath);
        }
        if (!path.empty())
        {
            LogUndone(u"NShelver_InsertMedia", category,
                      m_category.NShelver_InsertMedia(session, category, path.c_str()) != 0);
        }
        return;
    }
}

// Replaces the content of the library's playlist with the paths held by the PC music category. Two
// sessions are involved: the playlist belongs to the library's, the import category to the PC's.
void CTidewell::RefreshLastImported()
{
    const CategorySides* music = SidesOf(1);
    const UINT64 imported = m_aidImport[kImportMusic];
    if (m_idLastImported == 0 || imported == 0 || music == nullptr ||
        music->stInfo.h3rdModule == nullptr || music->stInfo.h3rdSession == nullptr)
    {
        return;
    }
    void* library = music->stInfo.h3rdSession;
    void* pc = music->stInfo.hPcSession;
    if (!m_category.NShelver_CheckValidID(library, m_idLastImported, 1))
    {
        return;
    }
    // If the target turns out to be a folder, nothing is inserted either, since old and new files
    // would mix there.
    if (!EmptyList(library, m_idLastImported))
    {
        return;
    }
    if (pc == nullptr || !m_category.NShelver_CheckValidID(pc, imported, 1))
    {
        return;
    }
    const INT32 count = m_category.NShelver_GetNum(pc, imported, 0);
    for (INT32 i = 0; i < count; ++i)
    {
        const std::u16string path =
            Attribute(pc, m_category.NShelver_GetItemID(pc, imported, 0, i), 3, 0);
        if (!path.empty())
        {
            LogUndone(u"NShelver_InsertMedia", m_idLastImported,
                      m_category.NShelver_InsertMedia(library, m_idLastImported, path.c_str()) !=
                          0);
        }
    }
}

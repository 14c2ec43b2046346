// A file's copy on the other side: one an earlier sync put on the device is
// not copied a second time (or goes where the device keeps it), and a device
// file is not imported beside a PC file of another spelling.

#include "lib/albumsync/Tidewell.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"

namespace
{
std::u16string Slashed(std::u16string text)
{
    for (char16_t& c : text)
    {
        if (c == u'\\')
        {
            c = u'/';
        }
    }
    return text;
}

// Whether the device path, without its extension, ends with the row's name
// at a folder boundary (so "someone" does not stand for "one").
bool EndsWithName(const std::u16string& display, const std::u16string& name)
{
    std::u16string path = Slashed(platform::base::ToLower(display));
    const std::size_t dot = path.rfind(u'.');
    const std::size_t slash = path.rfind(u'/');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    {
        path.resize(dot);
    }
    const std::u16string tail = Slashed(platform::base::ToLower(name));
    if (tail.empty() || !path.ends_with(tail))
    {
        return false;
    }
    return path.size() == tail.size() || path[path.size() - tail.size() - 1] == u'/';
}

std::u16string FilePart(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
} // namespace

CTidewell::Counterpart CTidewell::DeviceCounterpart(const AlbumRecord& album, const FileRecord& row,
                                                    std::u16string* folder)
{
    const FileRecord* earlier = m_syncedPc.Find(row.astrObjectId[enumSide_Pc]);
    if (earlier == nullptr || earlier->astrObjectId[enumSide_Device].empty())
    {
        return Counterpart::kNone;
    }
    const std::u16string& object = earlier->astrObjectId[enumSide_Device];
    DeviceFileInfo info{};
    if (m_device.NDevice_GetFileById(m_hDevice, object.c_str(), &info) != 0)
    {
        // Gone from the device since: copied as a new file.
        return Counterpart::kNone;
    }
    if (album.stRequest.Type == 1 && row.alChangeFlag[enumSide_Pc] == 0 &&
        EndsWithName(DisplayPath(object), row.strName))
    {
        DA_WriteLog(0, u"ConstructTransferItem, need't xfer %s ", row.astrObjectId[0].c_str());
        return Counterpart::kPresent;
    }
    WCHAR parent[MAX_PATH] = {};
    if (m_device.NDevice_GetFileProperty(m_hDevice, object.c_str(), 1, parent) != 0 ||
        parent[0] == 0)
    {
        DA_WriteLog(0, u"ConstructTransferItem: Couldn't find right Parent ID of item.");
        return Counterpart::kUnknownFolder;
    }
    parent[MAX_PATH - 1] = 0;
    *folder = parent;
    return Counterpart::kFolder;
}

bool CTidewell::ImportKeepsPcName(const AlbumRecord& album, const FileRecord& row)
{
    const std::u16string& pc = row.astrObjectId[enumSide_Pc];
    if (album.stRequest.Type != 1 || pc.empty())
    {
        return true;
    }
    // The row joined the two by name without extension and case; a copy of
    // the device's spelling would land beside the PC file, not over it.
    return FilePart(pc) == FilePart(DisplayPath(row.astrObjectId[enumSide_Device]));
}

void CTidewell::EnterPresentCopies(AlbumRecord& album, const FileRecord& present)
{
    FileRecord row = present;
    const FileRecord* earlier = m_syncedPc.Find(row.astrObjectId[enumSide_Pc]);
    void* device = SessionOf(album, enumSide_Device);
    const UINT64 list = album.stRequest.IdInDevice;
    const LONG missing = row.alRepeatNum[enumSide_Pc] - row.alRepeatNum[enumSide_Device];
    if (album.stRequest.AlbumStyle != 2 || earlier == nullptr || missing <= 0 ||
        !ValidCategory(u"NShelver_InsertMedia", device, list))
    {
        return;
    }
    const std::u16string& object = earlier->astrObjectId[enumSide_Device];
    for (LONG copy = 0; copy < missing; ++copy)
    {
        LogUndone(u"NShelver_InsertMedia", list,
                  m_category.NShelver_InsertMedia(device, list, object.c_str()) != 0);
    }
    row.astrObjectId[enumSide_Device] = object;
    row.alRepeatNum[enumSide_Device] = row.alLastNum[enumSide_Device] =
        row.alRepeatNum[enumSide_Pc];
    row.alTraversed[enumSide_Device] = 1;
    row.adSyncAnchor[enumSide_Device] = earlier->adSyncAnchor[enumSide_Device];
    row.lSynced = 1;
    if (m_rows.ModifyRow(row) != 0)
    {
        DA_WriteLog(0, u"ConstructTransferItem: the row of %s is not written.",
                    row.strName.c_str());
    }
}

#pragma once

// The media tree of a media manager: sections of group items (albums,
// playlists, folders, playlist sources) and file items, the records
// through which item data is read from the category library, and the two
// sort orders. A manager's sections are replaced whole by each build and
// read by their users only between builds.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <vector>

// A node id of the category library (lib/categories/ShelverTypes.h).
using ItemID = UINT64;

class CMediaItemBase
{
public:
    explicit CMediaItemBase(bool file) : m_bIsFile(file) {}
    virtual ~CMediaItemBase() = default;

    ItemID m_id = 0;
    std::u16string m_strName;
    // A group: its category's location, then its full path once its date
    // is read; a file: its full path.
    std::u16string m_strPath;
    const bool m_bIsFile;
    // 2 the program's own playlists, 1 Windows Media Player, 0 iTunes.
    INT32 m_lSourceKind = -1;
    INT32 m_lMediaKind = 1000;
    bool m_bFlag = false;
    DATE m_date = 0.0; // the newest-first sort key
};

class CMediaGroupItem : public CMediaItemBase
{
public:
    CMediaGroupItem() : CMediaItemBase(false) {}

    bool m_bRootGroup = false;
    bool m_bITunes = false;
    bool m_bThirdFlag = true;
    std::u16string m_strYear;
    std::u16string m_strMonth;
    std::u16string m_strDay;
    INT32 m_lOrder = 9999;
    std::u16string m_strCountedName; // the name and "(N)"
    INT32 m_lGroupType = 0;          // 1 a photo album
    INT32 m_lFileCount = 0;

    // The counted name and the count of the group's media items.
    void SetCount(INT32 count);
};

class CMediaFileItem : public CMediaItemBase
{
public:
    CMediaFileItem() : CMediaItemBase(true) {}

    ItemID m_parentId = 0;
    std::u16string m_strFirstText;
    std::u16string m_strSecondText;
    DATE m_fileDate = 0.0;
    INT64 m_llSize = 0;
    INT32 m_lNumber = 0;
};

struct MediaSection
{
    std::u16string m_strName;
    std::vector<std::unique_ptr<CMediaItemBase>> m_items;
    bool m_bFlag = false;
};
using MediaSections = std::vector<std::unique_ptr<MediaSection>>;

class CMediaGroupProperty
{
public:
    virtual ~CMediaGroupProperty() = default;

    std::u16string m_strRelativePath;
    std::u16string m_strName;
    std::u16string m_strFullPath;
    std::u16string m_strSourceId; // PC side only
    std::u16string m_strLocation;
};

class CMediaCategoryInfo
{
public:
    virtual ~CMediaCategoryInfo() = default;

    std::u16string m_strName;
    std::u16string m_strSourceId;
    std::u16string m_strRelativePath;
    std::u16string m_strFullPath;
};

// A song of the media library and of the metadata reads.
struct SongTags
{
    INT32 m_lFirstNumber = 0;
    std::u16string m_strAlbum;
    std::u16string m_strTitle;
    std::u16string m_strArtist;
    std::u16string m_strGenre;
    std::u16string m_strFullPath;
    ItemID m_id = 0;
    DATE m_fileDate = 0.0;
    INT64 m_llSize = 0;
    DATE m_secondDate = 0.0;
    INT32 m_lLastNumber = 0;
};

// Names compared whole without case, as lstrcmpiW does.
bool CompareItemsByName(const CMediaItemBase* first, const CMediaItemBase* second);
// Newest first.
bool CompareItemsByTimeDesc(const CMediaItemBase* first, const CMediaItemBase* second);
// A number in decimal digits, as "%d" writes it.
std::u16string DecimalText(INT64 value);
// A FILETIME as an OLE date; 0.0 when it does not convert.
DATE FileTimeValueToDate(UINT64 fileTime);

/*
 * Keeps the history of one sync session in memory: a record per media kind, each with its entries
 * in the order they were added. BeginSession empties it and notes start time, model and serial
 * number; the Add methods and SetResult find or open the record of their kind; the getters hand
 * out copies. One lock guards all of this, and the entries are built before it is taken, so it is
 * held only briefly.
 */
#include "app/sync/HistoryManager.h"

#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"

#include <algorithm>

CHistoryManager* CHistoryManager::GetInstance()
{
    // Made once, before its first use, whichever thread comes first; never
    // destroyed, since the album sync engine's threads may still add late.
    static CHistoryManager* const instance = new CHistoryManager();
    return instance;
}

// Model and serial number are fetched before m_lock is taken, so the profile lock is never held
// together with it here. Without a profile manager or a device the text stays empty.
void CHistoryManager::BeginSession()
{
    std::u16string model;
    if (CProfileMgt* profiles = CProfileMgt::GetInstance())
    {
        std::lock_guard profileGuard(profiles->GetLock());
        model = profiles->GetModelDisplayName().substr(0, MAX_PATH);
    }
    std::u16string serial;
    if (const std::shared_ptr<const DeviceEntry> device = CurrentDevice())
    {
        serial = device->Info().wszSerialNumber;
    }
    std::lock_guard guard(m_lock);
    m_records.clear();
    m_stStart = platform::base::GetLocalTime();
    m_bHasData = true;
    m_strModelName = std::move(model);
    m_strSerialNumber = std::move(serial);
}

// Drops the records only; start time, names and the data flag stay, so the session goes on.
void CHistoryManager::ClearItems()
{
    std::lock_guard guard(m_lock);
    m_records.clear();
}

// The model name and serial number stay readable until the next BeginSession replaces them.
void CHistoryManager::EndSession()
{
    std::lock_guard guard(m_lock);
    m_records.clear();
    m_stStart = SYSTEMTIME{};
    m_bHasData = false;
}

// The caller must hold m_lock. The reference is good only until another record is added, since
// growing the vector may move the records. New kinds go to the end, so records stand in order of
// first use.
HistoryKindRecord& CHistoryManager::RecordOf(std::int32_t kind)
{
    for (HistoryKindRecord& record : m_records)
    {
        if (record.lKind == kind)
        {
            return record;
        }
    }
    m_records.push_back(HistoryKindRecord{kind, {}, {}, 0});
    return m_records.back();
}

namespace
{
std::u16string TextOf(const WCHAR* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}
} // namespace

// Turns a path with a drive into one without: "C:\Music\a.mp3" becomes "/Music/a.mp3". Other text,
// such as a relative path or "C:" alone, comes back unchanged, backslashes included, and null
// gives an empty string.
std::u16string PhoneShownPath(const WCHAR* text)
{
    std::u16string path = TextOf(text);
    // The length test comes first, as the others read the first three characters. Setting bit 0x20
    // folds capitals to small letters, 'C' (0x43) to 'c' (0x63), so one range covers both.
    const bool drive = path.size() >= 3 && path[1] == u':' &&
                       (path[2] == u'\\' || path[2] == u'/') &&
                       ((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z');
    if (!drive)
    {
        return path;
    }
    // Only the letter and colon go; the separator after them stays as the leading slash.
    path.erase(0, 2);
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return path;
}

void CHistoryManager::AddFileRecord(std::int32_t kind, std::int32_t operation, const WCHAR* text1,
                                    const WCHAR* text2, const WCHAR* text3, const WCHAR* text4)
{
    HistoryEntry entry;
    entry.bSuccess = true;
    entry.lOperation = operation;
    entry.strText[0] = TextOf(text1);
    entry.strText[1] = TextOf(text2);
    entry.strText[2] = PhoneShownPath(text3);
    entry.strText[3] = PhoneShownPath(text4);
    std::lock_guard guard(m_lock);
    RecordOf(kind).entries.push_back(std::move(entry));
}

void CHistoryManager::AddContactEntry(std::int32_t operation, const WCHAR* name)
{
    HistoryEntry entry;
    entry.bSuccess = true;
    entry.lOperation = operation;
    entry.strText[0] = TextOf(name);
    std::lock_guard guard(m_lock);
    // Contacts share the record of kind 4 with the codes that AddContactRecord adds.
    RecordOf(4).entries.push_back(std::move(entry));
}

// The path goes into the third text, as in AddFileRecord, but the fourth is stored as given,
// without the path conversion.
void CHistoryManager::AddFailedFile(std::int32_t kind, const WCHAR* path, const WCHAR* text,
                                    std::int32_t errorCode, std::int32_t failureClass)
{
    HistoryEntry entry;
    entry.strText[2] = PhoneShownPath(path);
    entry.strText[3] = TextOf(text);
    entry.lErrorCode = errorCode;
    entry.lFailureClass = failureClass;
    std::lock_guard guard(m_lock);
    RecordOf(kind).entries.push_back(std::move(entry));
}

void CHistoryManager::AddContactRecord(std::int32_t code)
{
    std::lock_guard guard(m_lock);
    RecordOf(4).codes.push_back(code);
}

// Opens the record when the kind has none, so a kind without a single file still shows its result.
// A later call replaces the earlier result.
void CHistoryManager::SetResult(std::int32_t kind, std::int32_t result)
{
    std::lock_guard guard(m_lock);
    RecordOf(kind).lResult = result;
}

// Returns a copy, so the caller can go through it without the lock while other threads add; what
// they add later is not in it.
std::vector<HistoryKindRecord> CHistoryManager::GetKindRecords() const
{
    std::lock_guard guard(m_lock);
    return m_records;
}

SYSTEMTIME CHistoryManager::GetStartTime() const
{
    std::lock_guard guard(m_lock);
    return m_stStart;
}

std::u16string CHistoryManager::GetModelName() const
{
    std::lock_guard guard(m_lock);
    return m_strModelName;
}

std::u16string CHistoryManager::GetSerialNumber() const
{
    std::lock_guard guard(m_lock);
    return m_strSerialNumber;
}

// Each getter takes the lock for itself, so values from two calls can belong to different sessions
// if one begins in between.
bool CHistoryManager::HasData() const
{
    std::lock_guard guard(m_lock);
    return m_bHasData;
}

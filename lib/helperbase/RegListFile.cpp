/*
 * Keeps the list of registered devices as text, one record per CR LF line, each field ended by a
 * semicolon. Reading goes from ReadList, which undoes the scrambling, through ForEachLine to
 * LineToRecord. Both kinds of change meet in Rewrite, which edits the plain text and hands it to
 * WriteList to be scrambled and stored. Only Rewrite takes the lock; the reading methods work on
 * their own copy of the content.
 */
#include "lib/helperbase/RegListFile.h"

#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/base/last_error.h"
#include "platform/config/profile.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/user_files.h"
#include "platform/sync/file_lock.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{
constexpr std::string_view kLineEnd = "\r\n";
// One semicolon after each field and one after the reminder count.
constexpr std::size_t kSeparators = RegRecord::kFieldCount + 1;

// Keeps field text from being taken for structure: "a;b" becomes "a\sb", so a raw semicolon only
// ever ends a field and a field holds no line end. The backslash is doubled so that a literal "\s"
// in a field comes back as itself and not as a semicolon.
std::string Escape(const std::string& text)
{
    std::string result;
    for (char c : text)
    {
        switch (c)
        {
        case '\\':
            result += "\\\\";
            break;
        case ';':
            result += "\\s";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\n':
            result += "\\n";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// An unknown escape stays as it was written.
std::string Unescape(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
        {
            // A zero in plain marks an unknown escape. Its backslash is then copied below like any
            // other character, as is a lone one at the end of the text, and the next character is
            // handled in its own turn.
            const char next = text[i + 1];
            const char plain = next == '\\'  ? '\\'
                               : next == 's' ? ';'
                               : next == 'r' ? '\r'
                               : next == 'n' ? '\n'
                                             : 0;
            if (plain)
            {
                result += plain;
                // Skips the second character of the pair; otherwise the second half of "\\" could
                // start another escape.
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// Calls visit(start, end) for every whole line (without its CR LF).
template <class Visit>
void ForEachLine(const std::string& text, Visit visit)
{
    std::size_t start = 0;
    // Text after the last CR LF is never visited. Empty lines are, with start equal to end. The
    // visitor returns false to stop early.
    for (std::size_t end; (end = text.find(kLineEnd, start)) != std::string::npos; start = end + 2)
    {
        if (!visit(start, end))
        {
            return;
        }
    }
}

// Gives the held lock, or null when there is no lock file to use or the lock was not obtained. The
// caller has to keep the pointer for as long as the list must stay unchanged by others.
std::unique_ptr<platform::sync::CFileLock> LockList(const std::filesystem::path& path)
{
    const std::optional<std::filesystem::path> lockFile =
        platform::config::GetProfileLockFile(path);
    if (!lockFile)
    {
        return nullptr;
    }
    auto lock = std::make_unique<platform::sync::CFileLock>(
        *lockFile, platform::sync::CFileLock::Mode::Exclusive, true);
    return lock->IsHeld() ? std::move(lock) : nullptr;
}
} // namespace

CRegListFile::CRegListFile(bool bScramble, const char* pszLogTag)
    : m_path(HelperFiles::RegisteredDeviceList()), m_bScramble(bScramble), m_pszLogTag(pszLogTag)
{
}

UtilityLog::Line CRegListFile::ErrorLine(const char* pszFunction) const
{
    return UtilityLog::Line(UtilityLog::kLevelError, m_pszLogTag, pszFunction);
}

// The closing semicolon after the count is needed too: LineToRecord accepts a line only with
// exactly kSeparators of them.
std::string CRegListFile::RecordToLine(const RegRecord& record)
{
    std::string line;
    for (const std::string& field : record.fields)
    {
        line += Escape(field) + ";";
    }
    return line + std::to_string(record.remind_cnt) + ";";
}

bool CRegListFile::LineToRecord(const std::string& line, RegRecord& record)
{
    // Checked first so that each find below is sure to hit. Escaped semicolons contain no ';' and
    // do not disturb the count.
    if (static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')) != kSeparators)
    {
        return false;
    }
    // Filled apart from the caller's record, which stays untouched when the line is refused.
    RegRecord parsed;
    std::size_t start = 0;
    for (std::string& field : parsed.fields)
    {
        const std::size_t end = line.find(';', start);
        field = Unescape(std::string_view(line).substr(start, end - start));
        start = end + 1;
    }
    // The number ends at the closing semicolon. Text that is no number gives 0, and only the low 8
    // bits are kept, so 300 would become 44.
    parsed.remind_cnt = static_cast<BYTE>(std::atoi(line.c_str() + start));
    record = std::move(parsed);
    return true;
}

// Every whole line is scrambled or unscrambled; a last piece without its
// line end is passed on as it is.
std::string CRegListFile::Transform(const std::string& text) const
{
    // One function serves both directions, as the swap undoes itself: ReadList uses it to get
    // plain text and WriteList to scramble it again. Line ends stay outside the swap, so lines can
    // be found in either form.
    if (!m_bScramble)
    {
        return text;
    }
    std::string result;
    std::size_t rest = 0;
    ForEachLine(text,
                [&](std::size_t start, std::size_t end)
                {
                    result += CCrypt::Decrypt(std::string_view(text).substr(start, end - start));
                    result += kLineEnd;
                    // Marks where the unfinished last piece begins; it is appended below
                    // unchanged.
                    rest = end + 2;
                    return true;
                });
    return result + text.substr(rest);
}

std::string CRegListFile::ReadList()
{
    const std::optional<std::string> content = platform::fs::ReadFileContent(m_path);
    if (!content)
    {
        ErrorLine("CRegListFile::ReadFileToString")
            << "ERROR:"
            << "Error [" << static_cast<UINT>(platform::base::GetLastError()) << "] opening "
            << m_path.string().c_str();
        return {};
    }
    return Transform(*content);
}

bool CRegListFile::WriteList(const std::string& text)
{
    // The phones' serial numbers are the user's alone: a new list is 0600
    // (a replaced one keeps its mode).
    platform::fs::CreatePrivateFile(m_path);
    if (!platform::fs::WriteFileAtomically(m_path, Transform(text)))
    {
        ErrorLine("CRegListFile::WriteStringToFile")
            << "ERROR:"
            << "Error [" << static_cast<UINT>(platform::base::GetLastError()) << "] opening "
            << m_path.string().c_str();
        return false;
    }
    return true;
}

bool CRegListFile::GetRecordCount(std::size_t& count)
{
    std::vector<RegRecord> records;
    const bool bRead = ReadAllRecords(records);
    count = records.size();
    return bRead;
}

bool CRegListFile::ReadAllRecords(std::vector<RegRecord>& records)
{
    records.clear();
    const std::string text = ReadList();
    ForEachLine(text,
                [&](std::size_t start, std::size_t end)
                {
                    RegRecord record;
                    // Empty lines and lines that do not parse are left out of the result without
                    // ending the read.
                    if (end > start && LineToRecord(text.substr(start, end - start), record))
                    {
                        records.push_back(std::move(record));
                    }
                    return true;
                });
    return true;
}

bool CRegListFile::GetRecord(const std::string& key, RegRecord& record)
{
    if (key.empty())
    {
        return false;
    }
    const std::string text = ReadList();
    // The semicolon makes the whole first field count: key "123" matches "123;" but not "1234;".
    // The key is escaped because the list holds escaped text.
    const std::string prefix = Escape(key) + ";";
    bool bFound = false;
    ForEachLine(text,
                [&](std::size_t start, std::size_t end)
                {
                    if (text.compare(start, prefix.size(), prefix) == 0 &&
                        end - start >= prefix.size())
                    {
                        // The first line with the key decides. If it does not parse, the record
                        // counts as not found and later lines are not tried.
                        bFound = LineToRecord(text.substr(start, end - start), record);
                        return false;
                    }
                    return true;
                });
    return bFound;
}

// Changes an existing line only; with an unknown key nothing is written and the result is false.
// The whole line is made anew from the record, including its first field.
bool CRegListFile::UpdateRecord(const std::string& key, const RegRecord& record)
{
    return !key.empty() && Rewrite(key, record, false);
}

bool CRegListFile::AddRegRecord(const RegRecord& record)
{
    const std::string& serial = record.fields[RegRecord::serial_num];
    if (serial.empty())
    {
        ErrorLine("CRegListFile::AddRegRecord") << "ERROR:"
                                                << "empty serial number";
        return false;
    }
    // A serial number already in the list has its line replaced, so adding a device again makes no
    // second line.
    return Rewrite(serial, record, true);
}

// Under the list's lock from the read to the rename: the line of the key is
// replaced, or with bAdd a new line goes after the last whole line, before
// any piece another writer left without its line end.
bool CRegListFile::Rewrite(const std::string& key, const RegRecord& record, bool bAdd)
{
    // Taken before the list is read. If two programs read the same text first and then wrote in
    // turn, the second would wipe out the first one's change.
    const auto lock = LockList(m_path);
    if (!lock)
    {
        ErrorLine("CRegListFile::Rewrite") << "ERROR:"
                                           << "cannot lock " << m_path.string().c_str();
        return false;
    }
    std::string text = ReadList();
    const std::string prefix = Escape(key) + ";";
    bool bReplaced = false;
    std::size_t rest = 0;
    ForEachLine(text,
                [&](std::size_t start, std::size_t end)
                {
                    if (text.compare(start, prefix.size(), prefix) == 0 &&
                        end - start >= prefix.size())
                    {
                        // Edits the very string that ForEachLine is walking through. The new line
                        // may differ in length, which makes the old end position stale, so the
                        // visitor has to return false right after.
                        text.replace(start, end - start, RecordToLine(record));
                        bReplaced = true;
                        return false;
                    }
                    rest = end + 2;
                    return true;
                });
    if (!bReplaced && bAdd)
    {
        // Here rest is the position after the last CR LF, or 0 in a list without whole lines. Put
        // behind an unfinished piece, the new record would run together with it into one line.
        text.insert(rest, RecordToLine(record) + std::string(kLineEnd));
        bReplaced = true;
    }
    // Without a replaced or added line the file is not written at all.
    return bReplaced && WriteList(text);
}

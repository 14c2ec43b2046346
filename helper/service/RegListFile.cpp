/*
 * Turns one phone record into a line of text and merges it into the stored list. AddRegRecord
 * drives the work: it checks and formats the record before touching the disk, takes the whole list
 * through ReadAll, edits that text in memory and hands it back to WriteAll. Both of those pass
 * through Transform, so the editing code sees plain text whether or not scrambling is on.
 */
#include "helper/service/RegListFile.h"

#include "helper/common/Crypt.h"
#include "helper/service/ServiceLog.h"
#include "platform/base/last_error.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

namespace
{
// The loops below step over a line end with "+ 2", so this text and those steps must change
// together.
constexpr const char* kLineEnd = "\r\n";
} // namespace

CRegListFile::CRegListFile(bool bScramble)
    : m_path(platform::fs::ProgramFolder() / "RegisteredDeviceList.txt"), m_bScramble(bScramble)
{
}

bool CRegListFile::ReadFileToString(const std::filesystem::path& path, std::string& text)
{
    // On failure the caller's text is left untouched, which is why ReadAll clears its own buffer.
    std::optional<std::string> content = platform::fs::ReadFileContent(path);
    if (!content)
    {
        LogError("CRegListFile::ReadFileToString")
            << "Error [" << static_cast<UINT>(platform::base::GetLastError()) << "] opening "
            << path.string().c_str();
        return false;
    }
    text = std::move(*content);
    return true;
}

bool CRegListFile::WriteStringToFile(const std::filesystem::path& path, const std::string& text)
{
    if (!platform::fs::WriteFileAtomically(path, text))
    {
        LogError("CRegListFile::WriteStringToFile")
            << "Error [" << static_cast<UINT>(platform::base::GetLastError()) << "] opening "
            << path.string().c_str();
        return false;
    }
    return true;
}

std::optional<std::string> CRegListFile::FormatRecord(const RegRecord& record)
{
    std::string line;
    for (const std::string& field : record.fields)
    {
        if (field.find_first_of(";\r\n") != std::string::npos)
        {
            return std::nullopt;
        }
        line += field + ";";
    }
    // The count is a BYTE, which to_string takes as an integer: 3 becomes "3", not a control
    // character. With the 23 fields a line therefore holds 24 semicolons.
    return line + std::to_string(record.remind_cnt) + ";";
}

// Every whole line (up to its CR LF) is scrambled or unscrambled; a last
// piece without CR LF is passed on as it is.
std::string CRegListFile::Transform(const std::string& text) const
{
    if (!m_bScramble)
    {
        return text;
    }
    std::string result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(kLineEnd, start)) != std::string::npos; start = end + 2)
    {
        // One call serves both directions, so reading back what was written relies on it undoing
        // itself. For "ab\r\ncd" it gets "ab"; start then moves from 0 to 4 and "cd" is appended
        // unchanged.
        result += CCrypt::Decrypt(std::string_view(text).substr(start, end - start)) + kLineEnd;
    }
    return result + text.substr(start);
}

bool CRegListFile::ReadAll(std::string& text)
{
    std::string raw;
    if (!ReadFileToString(m_path, raw))
    {
        // With no list yet, the text is empty and AddRegRecord goes on to create the file with its
        // first line.
        raw.clear();
    }
    text = Transform(raw);
    return true;
}

bool CRegListFile::WriteAll(const std::string& text)
{
    return WriteStringToFile(m_path, Transform(text));
}

bool CRegListFile::AddRegRecord(const RegRecord& record)
{
    const std::string& serial = record.fields[RegRecord::serial_num];
    const std::optional<std::string> line = FormatRecord(record);
    if (serial.empty() || !line)
    {
        LogError("CRegListFile::AddRegRecord")
            << (serial.empty() ? "empty serial number" : "a field holds \";\" or a line break");
        return false;
    }
    std::string text;
    if (!ReadAll(text))
    {
        return false;
    }
    // The line whose first field is the serial, compared whole.
    const std::string key = serial + ";";
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find(kLineEnd, start);
        if (end == std::string::npos)
        {
            break;
        }
        // The ";" in the key keeps serial "A1" from matching a line that begins "A12;".
        // FormatRecord has already refused CR and LF in the serial, so a match cannot run over
        // into the next line.
        if (text.compare(start, key.size(), key) == 0)
        {
            text.replace(start, end - start, *line);
            return WriteAll(text);
        }
        start = end + 2;
    }
    // A new phone's line goes after the last whole line, before any piece
    // another writer left without its line end.
    text.insert(start, *line + kLineEnd);
    return WriteAll(text);
}

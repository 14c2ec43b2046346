#pragma once

// "RegisteredDeviceList.txt" in the user's data folder: the phones the helper
// service identified, whose software the helper updater checks and reminds
// of. One line a record, its 23 texts each followed by ";", then the
// reminder count and ";", then CR LF; with scrambling (both programs always
// scramble) the text of every line goes through CCrypt and the CR LF stays
// plain.
//
// Guarantees: a record is a line with exactly 24 separators, for the count
// and the read alike, so the two always agree; a phone's line is found by
// its whole first field; ";", "\", CR and LF inside a text are stored
// escaped ("\s", "\\", "\r", "\n") and read back as they were; a rewrite
// holds the file's lock (the lock file of platform::config's profiles)
// from its read to its rename and replaces the file through a temporary,
// so a failed write keeps the old list, and any text after the last line
// end (a line another writer has not finished) is kept as it was. Both
// programs write through this class, so neither loses the other's change.

#include "lib/helperbase/UtilityLog.h"
#include "platform/base/wintypes.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

struct RegRecord
{
    enum Field
    {
        serial_num = 0,
        nick_name = 1,
        serial_type = 2,
        model_name = 3,
        sw_flex_version = 4,
        sw_version = 6,
        ap_flex_version = 13,
        boot_version = 14,
        carrier = 17,
        Warranty_status = 18,
        Update_status = 19,
        reg_date = 20,
        lastpasscheck_date = 21,
        nextremind_date = 22,
        kFieldCount = 23,
    };
    std::array<std::string, kFieldCount> fields;
    BYTE remind_cnt = 0;

    std::string& operator[](Field field) { return fields[field]; }
    const std::string& operator[](Field field) const { return fields[field]; }
};

class CRegListFile
{
public:
    // Log lines carry the writing program's tag.
    CRegListFile(bool bScramble, const char* pszLogTag);
    virtual ~CRegListFile() = default;

    static std::string RecordToLine(const RegRecord& record);
    [[nodiscard]] static bool LineToRecord(const std::string& line, RegRecord& record);

    // The whole plain text; an unreadable file reads empty.
    std::string ReadList();

    // The records of the file, in file order.
    [[nodiscard]] bool GetRecordCount(std::size_t& count);
    [[nodiscard]] bool ReadAllRecords(std::vector<RegRecord>& records);
    [[nodiscard]] bool GetRecord(const std::string& key, RegRecord& record);
    [[nodiscard]] bool UpdateRecord(const std::string& key, const RegRecord& record);
    // Replaces the line of the record's serial, or adds one after the last
    // whole line; false for an empty serial.
    [[nodiscard]] bool AddRegRecord(const RegRecord& record);

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::string Transform(const std::string& text) const;
    // Replaces the whole file; only a rewrite that holds the lock writes.
    [[nodiscard]] bool WriteList(const std::string& text);
    [[nodiscard]] bool Rewrite(const std::string& key, const RegRecord& record, bool bAdd);
    UtilityLog::Line ErrorLine(const char* pszFunction) const;

    std::filesystem::path m_path;
    bool m_bScramble;
    const char* m_pszLogTag;
};

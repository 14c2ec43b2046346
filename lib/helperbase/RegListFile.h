#pragma once

// The updater's reader and writer of "RegisteredDeviceList.txt" beside the
// program, the registered phones that the helper service adds: one line a
// record, its 23 texts each followed by ";", then the reminder count and
// ";", then CR LF; with scrambling (always, as the service writes it) the
// text of every line goes through CCrypt and the CR LF stays plain.
//
// Guarantees: a record is a line with exactly 24 separators, for the count
// and the read alike, so the two always agree; a phone's line is found by
// its whole first field; ";", "\", CR and LF inside a text are stored
// escaped ("\s", "\\", "\r", "\n") and read back as they were; a rewrite
// holds the file's lock (the lock file of platform::config's profiles)
// from its read to its rename and replaces the file through a temporary,
// so a failed write keeps the old list, and any text after the last line
// end (a line another writer has not finished) is kept as it was.
// Limits: the helper service does not take the lock; the later of the two
// writers wins.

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
    explicit CRegListFile(bool bScramble);
    virtual ~CRegListFile() = default;

    static std::string RecordToLine(const RegRecord& record);
    [[nodiscard]] static bool LineToRecord(const std::string& line, RegRecord& record);

    // The whole plain text; an unreadable file reads empty.
    std::string ReadList();
    [[nodiscard]] bool WriteList(const std::string& text);

    // The records of the file, in file order.
    [[nodiscard]] bool GetRecordCount(std::size_t& count);
    [[nodiscard]] bool ReadAllRecords(std::vector<RegRecord>& records);
    [[nodiscard]] bool GetRecord(const std::string& key, RegRecord& record);
    [[nodiscard]] bool UpdateRecord(const std::string& key, const RegRecord& record);

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::string Transform(const std::string& text) const;

    std::filesystem::path m_path;
    bool m_bScramble;
};

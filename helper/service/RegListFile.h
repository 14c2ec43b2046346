#pragma once

// The registered-device list "RegisteredDeviceList.txt" beside the program:
// one line per phone the service identified, read and updated by the helper
// updater as well. A line is the record's 23 text fields, each followed by
// ";", then the reminder count in decimal and ";", then CR LF; with
// scrambling (the service always scrambles) each line's text is stored
// through CCrypt and the CR LF stays plain.
//
// Guarantees: a phone's line is found by its first field (the serial) alone
// and replaced in place; a field that would break the line format (";", CR
// or LF) is refused, never written; the whole file is replaced through a
// temporary and a rename, so a failed write keeps the old list, and a last
// piece without CR LF (written by another program) is kept as it was.
// Limits: the service and the updater do not lock the file against each
// other; the later writer wins.

#include "platform/base/wintypes.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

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
};

class CRegListFile
{
public:
    explicit CRegListFile(bool bScramble);
    virtual ~CRegListFile() = default;

    [[nodiscard]] bool ReadFileToString(const std::filesystem::path& path, std::string& text);
    [[nodiscard]] bool WriteStringToFile(const std::filesystem::path& path,
                                         const std::string& text);
    // The line without CR LF; nullopt when a field holds ";", CR or LF.
    static std::optional<std::string> FormatRecord(const RegRecord& record);
    // The file's text with every line unscrambled; an unreadable file reads empty.
    [[nodiscard]] bool ReadAll(std::string& text);
    [[nodiscard]] bool WriteAll(const std::string& text);
    [[nodiscard]] bool AddRegRecord(const RegRecord& record);

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::string Transform(const std::string& text) const;

    std::filesystem::path m_path;
    bool m_bScramble;
};

#pragma once

// A stream file opened with the flags of the class library's file class:
// access, sharing (not enforced on Linux, which has no mandatory sharing
// modes), create and no-truncate, text or binary. Text mode writes each
// line end as carriage return and line feed, as the files of this core
// always had them. Not thread-safe: its owner guards it.

#include <cstdio>
#include <string>

class CVYXFileUtil
{
public:
    enum OpenFlags : unsigned
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    CVYXFileUtil() = default;
    virtual ~CVYXFileUtil();
    CVYXFileUtil(const CVYXFileUtil&) = delete;
    CVYXFileUtil& operator=(const CVYXFileUtil&) = delete;

    // False with the system's error in `error` (when given).
    bool Open(const std::string& path, unsigned flags, int* error = nullptr);
    bool IsOpen() const { return m_pStream != nullptr; }
    bool WriteString(const std::string& text);
    bool Flush();
    void Close();
    const std::string& GetFilePath() const { return m_strPath; }

    // The stream mode the flags ask for ("w", "a", "r", with "+" and "b"/"t").
    static std::string StreamMode(unsigned flags);

private:
    std::FILE* m_pStream = nullptr;
    std::string m_strPath;
    bool m_bText = true;
};

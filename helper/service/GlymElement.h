#pragma once

// The phone's numbered configuration elements as the service reads them
// with "RDELEM": an element knows its number, its length and its display
// name, owns a buffer of that length, copies bytes in and out, and writes
// or reads itself in an archive (little-endian, the archive format of the
// maker's tools). Copy operations answer 1 for success and 0 for failure.

#include "platform/base/wintypes.h"

#include <exception>
#include <string>
#include <vector>

class CArchiveException : public std::exception
{
public:
    enum Cause
    {
        badIndex = 5,
        endOfFile = 8,
    };
    explicit CArchiveException(int nCause) : m_cause(nCause) {}
    const char* what() const noexcept override { return "archive exception"; }

    int m_cause;
};

// A byte archive, storing or loading; a load past the end throws
// CArchiveException::endOfFile.
class CGlymArchive
{
public:
    CGlymArchive() : m_bStoring(true) {}
    explicit CGlymArchive(std::vector<BYTE> data) : m_bStoring(false), m_data(std::move(data)) {}

    bool IsStoring() const { return m_bStoring; }
    const std::vector<BYTE>& GetData() const { return m_data; }

    void WriteWord(WORD value);
    void WriteDword(DWORD value);
    void WriteBytes(const BYTE* data, std::size_t length);
    void WriteString(const std::string& text);
    WORD ReadWord();
    DWORD ReadDword();
    void ReadBytes(BYTE* data, std::size_t length);
    std::string ReadString();

private:
    bool m_bStoring;
    std::vector<BYTE> m_data;
    std::size_t m_nRead = 0;
};

class CGlymElement
{
public:
    CGlymElement(WORD wId, WORD wLength, bool bSecondNumbering = false);
    virtual ~CGlymElement() = default;

    virtual void Serialize(CGlymArchive& archive);
    virtual BYTE SetData(const BYTE* pSource, WORD wOffset, WORD wCount);
    virtual BYTE SetAll(const BYTE* pSource, WORD wCount);
    virtual BYTE CopyFrom(const CGlymElement& other);
    virtual BYTE GetData(BYTE* pTarget, WORD wCount) const;
    virtual void Clear();
    virtual void Resize(WORD wCount);

    virtual bool IsString() const { return false; }
    virtual bool IsRecord() const { return false; }

    WORD GetId() const { return m_wId; }
    WORD GetLength() const { return m_wLength; }
    const std::string& GetName() const { return m_strName; }
    bool IsSecondNumbering() const { return m_bSecondNumbering; }
    const BYTE* GetBuffer() const { return m_data.data(); }
    // A copy of the element's bytes.
    std::vector<BYTE> CopyData() const { return m_data; }

    // The name of a table key (id, or id + 50000 in the second numbering).
    static std::string NameOf(DWORD dwKey);

protected:
    WORD m_wId;
    std::string m_strName;
    bool m_bSecondNumbering;
    std::vector<BYTE> m_data;
    WORD m_wLength;
};

class CGlymElementString : public CGlymElement
{
public:
    using CGlymElement::CGlymElement;
    void Serialize(CGlymArchive& archive) override;
    void Clear() override;
    bool IsString() const override { return true; }

    const std::string& GetText() const { return m_strText; }
    void SetText(std::string text) { m_strText = std::move(text); }

private:
    std::string m_strText;
};

class CGlymElementBlock : public CGlymElement
{
public:
    using CGlymElement::CGlymElement;
};

// A record-structured element; the service makes none of its own.
class CGlymElementRecord : public CGlymElement
{
public:
    CGlymElementRecord(WORD wId, WORD wRecordLength, WORD wRecordCount,
                       bool bSecondNumbering = false)
        : CGlymElement(wId, static_cast<WORD>(wRecordLength * wRecordCount), bSecondNumbering),
          m_wRecordLength(wRecordLength), m_wRecordCount(wRecordCount)
    {
    }
    bool IsRecord() const override { return true; }
    WORD GetRecordLength() const { return m_wRecordLength; }
    WORD GetRecordCount() const { return m_wRecordCount; }

private:
    WORD m_wRecordLength;
    WORD m_wRecordCount;
};

namespace CGLYM
{
template <WORD Id, WORD Length>
class TemplateGlymElementString : public CGlymElementString
{
public:
    TemplateGlymElementString() : CGlymElementString(Id, Length, false) {}
};

template <WORD Id, WORD Length>
class TemplateGlymElementBlock : public CGlymElementBlock
{
public:
    TemplateGlymElementBlock() : CGlymElementBlock(Id, Length, false) {}
};
} // namespace CGLYM

using CGlymIMEI = CGLYM::TemplateGlymElementBlock<4, 9>;
using CGlymFlexVersion = CGLYM::TemplateGlymElementString<383, 80>;

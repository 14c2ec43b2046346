#pragma once

// A document file opened for reading by the runtime. Only a regular file no
// larger than the runtime's document limit is opened: a folder, a device
// (such as /dev/zero) or a pipe is refused before a byte is read, and a file
// that grows past the limit while it is read is refused when it does.
// Every refusal is a CLtException naming the file.

#include <cstddef>
#include <string>

namespace LtXmlLib9
{
// The largest document the runtime reads, from a file, text or bytes alike.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// Throws CLtException "The XML document is too large" above the limit.
void RefuseOversizedDocument(std::size_t nBytes);

class CDocumentFile
{
public:
    explicit CDocumentFile(const char16_t* lpctPath);
    ~CDocumentFile();
    CDocumentFile(const CDocumentFile&) = delete;
    CDocumentFile& operator=(const CDocumentFile&) = delete;

    // The size the file had when it was opened.
    std::size_t GetSize() const { return m_nSize; }
    // Reads up to nMax bytes; 0 at the end of the file.
    std::size_t Read(char* pBuffer, std::size_t nMax);
    // The whole file.
    std::string ReadAll();

private:
    [[noreturn]] void Fail(const char16_t* lpctWhat) const;

    std::u16string m_wszPath;
    int m_fd = -1;
    std::size_t m_nSize = 0;
    std::size_t m_nRead = 0;
};
} // namespace LtXmlLib9

/*
 * Opens a document file, checks its kind and size, and reads it in pieces or whole while enforcing
 * the size limit. The limit is checked twice: against the size at opening, and against the running
 * total of bytes read, because the file may grow in between.
 */
#include "outside/LtXmlLib9U_vc80/DocumentFile.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "platform/fs/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LtXmlLib9
{
void RefuseOversizedDocument(std::size_t nBytes)
{
    if (nBytes > kMaxDocumentBytes)
    {
        throw CLtException(u"The XML document is too large");
    }
}

CDocumentFile::CDocumentFile(const char16_t* lpctPath) : m_wszPath(lpctPath)
{
    // Not blocking, so that opening a pipe with no writer returns at once to be refused.
    m_fd = ::open(platform::fs::PathFromWide(m_wszPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
    {
        Fail(u"Failed to open the file ");
    }
    struct stat info
    {
    };
    // The destructor does not run when a constructor throws, so each refusal from here on closes
    // the descriptor itself.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(m_fd);
        Fail(u"Not a file: ");
    }
    m_nSize = static_cast<std::size_t>(info.st_size);
    if (m_nSize > kMaxDocumentBytes)
    {
        ::close(m_fd);
        throw CLtException(u"The XML document is too large: " + m_wszPath);
    }
}

CDocumentFile::~CDocumentFile()
{
    ::close(m_fd);
}

void CDocumentFile::Fail(const char16_t* lpctWhat) const
{
    throw CLtException(lpctWhat + m_wszPath);
}

std::size_t CDocumentFile::Read(char* pBuffer, std::size_t nMax)
{
    for (;;)
    {
        const ssize_t n = ::read(m_fd, pBuffer, nMax);
        // A signal interrupted the call before any data arrived, so the read is simply repeated.
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            Fail(u"Failed to read the file ");
        }
        m_nRead += static_cast<std::size_t>(n);
        if (m_nRead > kMaxDocumentBytes)
        {
            throw CLtException(u"The XML document is too large: " + m_wszPath);
        }
        return static_cast<std::size_t>(n);
    }
}

// Reads from the current position, so it gives the whole file only if nothing was read before.
std::string CDocumentFile::ReadAll()
{
    std::string bytes(m_nSize, '\0');
    std::size_t nUsed = 0;
    for (;;)
    {
        // Only a read that returns 0 marks the end, and a read into a full buffer would return 0
        // too. So room is added even when the size has not changed: for 100 bytes the buffer grows
        // to 65636, the next read gives 0, and the result is cut back to 100.
        if (nUsed == bytes.size())
        {
            // The file grew since it was opened; the limit still holds.
            bytes.resize(bytes.size() + 65536);
        }
        const std::size_t n = Read(bytes.data() + nUsed, bytes.size() - nUsed);
        if (n == 0)
        {
            break;
        }
        nUsed += n;
    }
    bytes.resize(nUsed);
    return bytes;
}
} // namespace LtXmlLib9

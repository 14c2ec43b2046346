/*
 * Gathers small reads and writes on one descriptor into larger system calls. Pending output and
 * unread input do not exist side by side: Read flushes the output first, and Write drops what was
 * read ahead and moves the file offset back. A failed write sets a flag that lasts as long as the
 * stream.
 */
#include "lib/categories/model/FileStream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr std::size_t kBufferBytes = 65536;
}

CFileStream::~CFileStream()
{
    Flush();
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

HRESULT CFileStream::Read(void* buffer, ULONG count, ULONG* read)
{
    *read = 0;
    if (m_fd < 0 || FAILED(Flush()))
    {
        return E_FAIL;
    }
    auto* out = static_cast<char*>(buffer);
    while (*read < count)
    {
        if (m_nIn == m_in.size())
        {
            m_in.resize(kBufferBytes);
            ssize_t n;
            do
            {
                n = ::read(m_fd, m_in.data(), m_in.size());
            } while (n < 0 && errno == EINTR);
            m_in.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            m_nIn = 0;
            if (n < 0)
            {
                return E_FAIL;
            }
            // End of file is no error: the caller gets S_OK and a read count below the one asked
            // for.
            if (n == 0)
            {
                break;
            }
        }
        const std::size_t take = std::min<std::size_t>(count - *read, m_in.size() - m_nIn);
        std::memcpy(out + *read, m_in.data() + m_nIn, take);
        m_nIn += take;
        *read += static_cast<ULONG>(take);
    }
    return S_OK;
}

HRESULT CFileStream::Write(const void* buffer, ULONG count)
{
    if (m_fd < 0 || m_bFailed)
    {
        return E_FAIL;
    }
    // With 65536 bytes read ahead and 100 of them taken, the offset moves back by 65436.
    if (m_nIn != m_in.size())
    {
        // Reading ran ahead: go back to the first unread byte.
        lseek(m_fd, -static_cast<off_t>(m_in.size() - m_nIn), SEEK_CUR);
    }
    m_in.clear();
    m_nIn = 0;
    m_out.append(static_cast<const char*>(buffer), count);
    return m_out.size() >= kBufferBytes ? Flush() : S_OK;
}

HRESULT CFileStream::Flush()
{
    std::size_t done = 0;
    while (!m_bFailed && done < m_out.size())
    {
        const ssize_t n = ::write(m_fd, m_out.data() + done, m_out.size() - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            // The flag stays set because the unsent bytes are dropped below: later calls must fail
            // too.
            m_bFailed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    m_out.clear();
    return m_bFailed ? E_FAIL : S_OK;
}

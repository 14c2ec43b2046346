#pragma once

// A buffered byte stream over a file the library itself opened (the
// temporary files in which new playlist content is written before a view
// puts it in place). It owns the descriptor and closes it when it goes.
// Reads and writes go through one 64 KiB buffer; switching direction
// flushes it. Flush reports a failed or short write; nothing is synced.

#include "lib/categories/model/ByteStream.h"

#include <string>

class CFileStream final : public IByteStream
{
public:
    explicit CFileStream(int fd) : m_fd(fd) {}
    ~CFileStream() override;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count) override;
    HRESULT Flush() override;

private:
    int m_fd;
    bool m_bFailed = false;
    std::string m_out;     // bytes not written yet
    std::string m_in;      // bytes read ahead
    std::size_t m_nIn = 0; // the next unread byte of m_in
};

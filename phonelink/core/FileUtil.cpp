/*
 * Opens a file by descriptor first and then wraps the descriptor in a C stream, so the access,
 * creation mode and close-on-exec are settled in the open call and later writes are buffered.
 * StreamMode turns the same flags into the stream's mode, whose last letter decides whether
 * WriteString expands line ends. The path is kept only while a stream is open.
 */
#include "phonelink/core/FileUtil.h"

#include "platform/fs/private_places.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CVYXFileUtil::~CVYXFileUtil()
{
    Close();
}

std::string CVYXFileUtil::StreamMode(unsigned flags)
{
    const unsigned access = flags & 3;
    std::string mode;
    if (flags & modeCreate)
    {
        mode = flags & modeNoTruncate ? "a" : "w";
    }
    else
    {
        // Writing without modeCreate appends: modeWrite with typeBinary gives "ab", so existing
        // content stays and writes land at its end.
        mode = access == modeWrite ? "a" : "r";
    }
    if ((mode == "r" && access == modeReadWrite) || (mode != "r" && access != modeWrite))
    {
        mode += '+';
    }
    mode += flags & typeBinary ? 'b' : 't';
    return mode;
}

bool CVYXFileUtil::Open(const std::string& path, unsigned flags, int* error)
{
    Close();
    const unsigned access = flags & 3;
    int open = access == modeRead ? O_RDONLY : access == modeWrite ? O_WRONLY : O_RDWR;
    if (flags & modeCreate)
    {
        open |= O_CREAT;
        if (!(flags & modeNoTruncate))
        {
            open |= O_TRUNC;
        }
    }
    const int descriptor = ::open(path.c_str(), open | O_CLOEXEC,
                                  (open & O_CREAT) != 0 ? platform::fs::ModeForNewFile(path) : 0);
    if (descriptor < 0)
    {
        if (error)
        {
            *error = errno;
        }
        return false;
    }
    std::string mode = StreamMode(flags);
    m_bText = mode.back() == 't';
    mode.pop_back(); // the C library has no text mode of its own here
    m_pStream = fdopen(descriptor, mode.c_str());
    if (!m_pStream)
    {
        // errno is read before the close, which may overwrite it. A failed fdopen has not taken
        // over the descriptor, so it must be closed here.
        if (error)
        {
            *error = errno;
        }
        ::close(descriptor);
        return false;
    }
    m_strPath = path;
    return true;
}

bool CVYXFileUtil::WriteString(const std::string& text)
{
    if (!m_pStream)
    {
        return false;
    }
    if (!m_bText)
    {
        return std::fwrite(text.data(), 1, text.size(), m_pStream) == text.size();
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text)
    {
        if (c == '\n')
        {
            out += '\r';
        }
        out += c;
    }
    // Compared with the expanded size: "a\nb" goes out as four bytes.
    return std::fwrite(out.data(), 1, out.size(), m_pStream) == out.size();
}

bool CVYXFileUtil::Flush()
{
    return m_pStream && std::fflush(m_pStream) == 0;
}

// Does nothing more on a second call, so Open and the destructor call it in any state.
void CVYXFileUtil::Close()
{
    if (m_pStream)
    {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
    m_strPath.clear();
}

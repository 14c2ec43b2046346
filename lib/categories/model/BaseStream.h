#pragma once

// A byte stream over one file opened through a file plug-in of the
// Cardsift family ("Cardsift_win.Dll" for PC files, "Cardsift_wpd.Dll" for
// files on a phone), as the views hand them out. Each stream loads its own
// reference to the plug-in library and makes its own plug-in instance;
// both go with the stream.
// Reads come from the plug-in in blocks of 64 KiB and never pass the end
// of the file (its size comes from the plug-in's status record) nor, when
// the size is unknown on a source that cannot be read at any position,
// the plug-in's read window; writes are collected and handed on in
// blocks. A writer changes the file from its start and never shortens it.
// Failures of the plug-in end the stream: later reads find its end and
// Flush reports the failed write. Not thread-safe: a stream is used on the
// thread that opened it (every user opens, reads or writes and releases it
// within one call), which debug builds check.

#include "lib/categories/model/ByteStream.h"
#include "lib/categories/model/ShelverTypes.h"
#include "outside/Cardsift/Cardsift.h"
#include "platform/module/library.h"
#include "platform/sync/thread_checker.h"

#include <string>
#include <string_view>

class CBaseStream final : public IByteStream
{
public:
    // Opens the file; null when the path is empty, the plug-in cannot be
    // loaded or lacks a function, or the file cannot be opened. Access
    // mode 1 writes (from the start, creating the file), any other reads;
    // the option word goes to the plug-in's open unchanged.
    static ByteStreamPtr Open(std::u16string_view path, const SourceInfo* source, int accessMode,
                              DWORD option);
    ~CBaseStream() override;
    CBaseStream(const CBaseStream&) = delete;
    CBaseStream& operator=(const CBaseStream&) = delete;

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count) override;
    HRESULT Flush() override;

private:
    CBaseStream() = default;
    bool Start(std::u16string_view path, const SourceInfo* source, int accessMode, DWORD option);
    bool Refill();

    HMODULE m_hPlugin = nullptr;
    NCARDSIFT_HANDLE m_hInstance = nullptr;
    UINT64 m_ullPosition = 0; // of the plug-in, after what was read ahead
    UINT64 m_ullReadLimit = 0;
    bool m_bWriter = false;
    bool m_bEnd = false;
    bool m_bFailed = false;
    std::string m_in;
    std::size_t m_nIn = 0;
    std::string m_out;
    platform::sync::ThreadChecker m_thread;
};

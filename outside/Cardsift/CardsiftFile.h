#pragma once

// One file of a Cardsift plug-in, as a handle stands for it: a file of the
// local file system (CLocalFile), or an object of a portable device
// (CardsiftPortable.h). Each plug-in says which file a request names.

#include "outside/Cardsift/CardsiftRecords.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace Cardsift
{
// The window of a file that cannot be read anywhere, when nothing says more.
constexpr INT kDefaultWindow = 131072;

class CFile
{
public:
    virtual ~CFile() = default;

    // Where the file lies on the local file system; empty for a device object.
    virtual std::filesystem::path Location() const { return {}; }
    // mode: 0 for a plain open, else one of the OpenEx modes.
    virtual bool Open(bool forWriting, INT mode) = 0;
    virtual void Close() = 0;
    virtual bool Read(void* buffer, UINT count, UINT* read) = 0;
    virtual bool Write(const void* buffer, UINT count, UINT* written) = 0;
    // origin 0 start, 1 current, 2 end.
    virtual bool Seek(INT64 offset, INT origin, UINT64* position) = 0;
    virtual bool SetSize(UINT64 size) = 0;
    virtual bool Stat(PluginFileStat& stat) = 0;
    // The name callers key the file by (260 units at most).
    virtual std::u16string ResolvedPath() = 0;
    virtual bool IsProtected() = 0;
    // Whether the open file can be read anywhere; when not, how far.
    virtual void SeekProperty(bool& randomAccess, INT& window)
    {
        randomAccess = true;
        window = kDefaultWindow;
    }
    // Bytes per millisecond; 0 when reading is not limited.
    virtual INT ReadSpeed() { return 0; }
};

class CLocalFile final : public CFile
{
public:
    explicit CLocalFile(std::filesystem::path location) : m_location(std::move(location)) {}
    ~CLocalFile() override;
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    std::filesystem::path Location() const override { return m_location; }
    bool Open(bool forWriting, INT mode) override;
    void Close() override;
    bool Read(void* buffer, UINT count, UINT* read) override;
    bool Write(const void* buffer, UINT count, UINT* written) override;
    bool Seek(INT64 offset, INT origin, UINT64* position) override;
    bool SetSize(UINT64 size) override;
    bool Stat(PluginFileStat& stat) override;
    std::u16string ResolvedPath() override;
    bool IsProtected() override;

private:
    std::filesystem::path m_location;
    int m_fd = -1;
    bool m_bWritable = false;
};

// The request's path and first context text, bounded by their buffers.
std::u16string RequestPath(const PluginFileRequest& request);
std::u16string RequestText1(const PluginFileRequest& request);
// The file a request names; null for a request this plug-in refuses.
std::unique_ptr<CFile> MakeFile(const PluginFileRequest& request);
// Where this plug-in's handles start: the two plug-ins' ranges never meet,
// so a handle of one is refused by the other.
std::uintptr_t FirstHandle();

// The file a handle stands for; calls on one handle take turns.
struct COpenFile
{
    std::mutex& CallLock() { return lock; }

    std::mutex lock;
    std::unique_ptr<CFile> file;
};
// The file of a handle, held with its call lock for one call; empty for a
// handle this plug-in did not give out, or has destroyed.
platform::base::HeldCall<COpenFile> FileOf(void* handle);

// Runs an export's body on the file of the handle, held for the call and
// guarded; -1 for a handle that names none.
template <class Body>
INT WithFile(const char* name, void* handle, Body body)
{
    return platform::logging::GuardExport(name, -1,
                                          [&]() -> INT
                                          {
                                              const auto open = FileOf(handle);
                                              return open ? body(*open->file) : -1;
                                          });
}
// Whether the file is protected by digital rights management (an ASF
// content-encryption object, or an MP4 protection scheme).
bool IsProtected(const std::filesystem::path& file);
} // namespace Cardsift

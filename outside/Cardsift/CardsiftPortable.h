#pragma once

// An object of a portable device reached over MTP, read through the
// portable-device library ("Portawrap", loaded by name from the program
// folder and kept): the request's first context text is "MTP:" and the
// device id, its path the object's persistent id.
//
// Guarantees: objects are only read, never written. One instance of the
// library serves each device for the whole process (its instances are
// never given back, so one per file would run out), and every call into it
// is serialised, since one device answers one request at a time. A device
// that fails a lookup is opened once more before the lookup counts as
// failed, so a phone that was unplugged and plugged in again is reached.
// Objects are read in blocks through the phone's partial-object reads, so
// a reader that wants a song's tag or a video's first frame moves only the
// blocks it reads. A picture can be read anywhere; any other object only as
// far as the window of NCardsift_GetSeekProperty, at the speed of the
// device's last copy.

#include "outside/Cardsift/CardsiftFile.h"

#include <string_view>

namespace Cardsift
{
inline constexpr std::u16string_view kPortableDevicePrefix = u"MTP:";

class CPortableFile final : public CFile
{
public:
    // devicePath: "MTP:" and the device id; puid: the object's persistent id.
    CPortableFile(std::u16string devicePath, std::u16string puid);
    ~CPortableFile() override;
    CPortableFile(const CPortableFile&) = delete;
    CPortableFile& operator=(const CPortableFile&) = delete;

    bool Open(bool forWriting, INT mode) override;
    void Close() override;
    bool Read(void* buffer, UINT count, UINT* read) override;
    bool Write(const void*, UINT, UINT*) override { return false; }
    bool Seek(INT64 offset, INT origin, UINT64* position) override;
    bool SetSize(UINT64) override { return false; }
    bool Stat(PluginFileStat& stat) override;
    // "MTP:<device id>/<persistent id>/<file name>"
    std::u16string ResolvedPath() override;
    bool IsProtected() override;
    void SeekProperty(bool& randomAccess, INT& window) override;
    INT ReadSpeed() override;

private:
    std::u16string m_strDevicePath;
    std::u16string m_strPuid;
    void* m_pStream = nullptr;
    INT m_nMode = 0;
};
} // namespace Cardsift

#pragma once

// A forward-only stream over one MTP data phase (the representative
// sample a phone gives in place of a thumbnail). The phase stays open for
// the stream's life and is ended when the stream goes. Only Read works;
// every other operation answers E_NOTIMPL. Not locked: its user holds the
// device's transfer resource while the stream is open.

#include "platform/wpd/device.h"

#include <string>

namespace Portawrap
{
class CMtpDataStream : public platform::wpd::IDataStream
{
public:
    CMtpDataStream(platform::wpd::IPortableDevice& device, std::u16string context)
        : m_device(device), m_context(std::move(context))
    {
    }
    ~CMtpDataStream() override;

    [[nodiscard]] HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    [[nodiscard]] HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT Commit() override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT Revert() override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT GetObjectID(std::u16string&) override { return E_NOTIMPL; }

private:
    platform::wpd::IPortableDevice& m_device;
    std::u16string m_context;
};
} // namespace Portawrap

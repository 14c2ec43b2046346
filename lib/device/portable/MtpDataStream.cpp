#include "lib/device/portable/MtpDataStream.h"

#include "lib/device/portable/MtpVendorCommands.h"

namespace Portawrap
{
CMtpDataStream::~CMtpDataStream()
{
    (void)EndDataTransfer(m_device, m_context); // a destructor has no one to tell
}

HRESULT CMtpDataStream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (!buffer || count == 0)
    {
        return E_INVALIDARG;
    }
    return ReadData(m_device, m_context, buffer, count, read);
}
} // namespace Portawrap

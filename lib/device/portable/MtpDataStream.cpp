#include "lib/device/portable/MtpDataStream.h"

#include "lib/device/portable/MtpVendorCommands.h"

namespace Portawrap
{
CMtpDataStream::~CMtpDataStream()
{
    EndDataTransfer(m_device, m_context);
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

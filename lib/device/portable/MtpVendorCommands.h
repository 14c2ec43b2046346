#pragma once

// MTP spoken through the WPD vendor-extension commands: a read of part of
// an object (GetPartialObject) or of its representative sample
// (GetObjectPropValue 0xDC86) starts a data phase under a transfer
// context, which is read piece by piece and then ended. Object handles are
// taken from object ids of the form "o%X"; any other id is refused with
// E_INVALIDARG before a command is sent. Results are HRESULTs: the
// sending's own, else the command's WPD_PROPERTY_COMMON_HRESULT.

#include "platform/wpd/device.h"

#include <cstdint>
#include <string>

namespace Portawrap
{
// A data phase of `count` bytes at `offset`; E_FAIL (the phase ended) when
// the device has no data there.
[[nodiscard]] HRESULT StartPartialObjectRead(platform::wpd::IPortableDevice& device,
                                             const std::u16string& objectId, std::uint64_t offset,
                                             std::uint64_t count, ULONG& optimal,
                                             std::u16string& context);
// A data phase positioned after the sample's element count; E_FAIL (the
// phase ended) when the device has no sample.
[[nodiscard]] HRESULT StartSampleRead(platform::wpd::IPortableDevice& device,
                                      const std::u16string& objectId, ULONG& optimal,
                                      std::u16string& context);
// Up to `count` bytes of the phase; 0 read at its end.
[[nodiscard]] HRESULT ReadData(platform::wpd::IPortableDevice& device,
                               const std::u16string& context, void* buffer, ULONG count,
                               ULONG* read);
[[nodiscard]] HRESULT EndDataTransfer(platform::wpd::IPortableDevice& device,
                                      const std::u16string& context);
// Start, one read and end.
[[nodiscard]] HRESULT ReadPartialObject(platform::wpd::IPortableDevice& device,
                                        const std::u16string& objectId, ULONG count,
                                        std::uint64_t offset, void* buffer, ULONG* read);
} // namespace Portawrap

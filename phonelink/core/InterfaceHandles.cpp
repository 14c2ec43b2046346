#include "phonelink/core/InterfaceHandles.h"

#include "platform/base/handle_table.h"

#include <cstdint>

namespace
{
// Starts above the small numbers that tests and callers use as made-up
// handles, so a stale number is never mistaken for an open one.
platform::base::HandleTable<std::uint32_t, platform::device::IUsbInterfaceIo>& Table()
{
    static platform::base::HandleTable<std::uint32_t, platform::device::IUsbInterfaceIo> table(
        0x100);
    return table;
}
} // namespace

int OpenHandle(std::shared_ptr<platform::device::IUsbInterfaceIo> io)
{
    const std::uint32_t handle = Table().Add(std::move(io));
    return handle == 0 ? -1 : static_cast<int>(handle);
}

int ReserveHandle()
{
    return OpenHandle(nullptr);
}

std::shared_ptr<platform::device::IUsbInterfaceIo> LookupHandle(int handle)
{
    return handle <= 0 ? nullptr : Table().Find(static_cast<std::uint32_t>(handle));
}

void CloseHandleOf(int handle)
{
    if (handle > 0)
    {
        // Let go of here, outside the table's lock.
        std::shared_ptr<platform::device::IUsbInterfaceIo> released =
            Table().Take(static_cast<std::uint32_t>(handle));
    }
}

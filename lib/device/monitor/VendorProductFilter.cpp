/*
 * Turns the client's filter texts into bytes, loads such bytes into sets of ids and tests devices
 * against them. Each loaded set holds a marker value beside its ids, from which Test learns
 * whether the set is inclusive. Load and Test take the same mutex, so a test sees a load either
 * whole or not at all.
 */
#include "lib/device/monitor/VendorProductFilter.h"

#include "lib/device/monitor/Support.h"

#include <cstring>

namespace Plugwatch
{
namespace
{
void Put(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

bool PutId(std::vector<std::uint8_t>& out, std::u16string_view text)
{
    const auto id = ParseHexId(text);
    // These two values are the set markers; an id of 0 in an exclusive set, for example, would
    // make Test read it as inclusive.
    if (!id || *id == 0 || *id == 0xFFFF)
    {
        return false;
    }
    Put(out, &*id, sizeof *id);
    return true;
}

std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::int32_t value = 0;
    if (at + sizeof value <= bytes.size())
    {
        std::memcpy(&value, bytes.data() + at, sizeof value);
    }
    return value;
}
} // namespace

std::optional<std::vector<std::uint8_t>> MarshalFilter(const void* argument, int kind)
{
    if (!argument || kind < 0 || kind > 3)
    {
        return std::nullopt;
    }
    const std::int32_t level = kind < 2 ? 0 : 1;
    const std::int32_t type = kind % 2;
    const WCHAR* vendor = nullptr;
    const WCHAR* list = nullptr;
    if (level == 0)
    {
        list = static_cast<const WCHAR*>(argument);
    }
    else
    {
        const auto* pair = static_cast<const VendorProductFilterArgument*>(argument);
        vendor = pair->vendor;
        list = pair->products;
        if (!vendor || !list)
        {
            return std::nullopt;
        }
    }
    Log(3,
        u"Plugwatch.USBVendorProductFilter.MarshalFilter: Level(%ws) Type(%ws) Vendor(%ws) "
        u"Vendors|Products(%ws)",
        level == 0 ? u"Vendor" : u"Product", type == 0 ? u"Inclusive" : u"Exclusive", vendor, list);
    // Kind 3 with vendor "1234" and products "5678;9ABC" gives level 1, type 1 and three ids: 4 +
    // 4 + 2 + 2 + 2 = 14 bytes. One unusable id, or a list without ids such as ";", rejects the
    // whole filter.
    std::vector<std::uint8_t> out;
    Put(out, &level, sizeof level);
    Put(out, &type, sizeof type);
    if (level == 1 && !PutId(out, vendor))
    {
        return std::nullopt;
    }
    const auto ids = SplitList(list);
    for (const std::u16string& id : ids)
    {
        if (!PutId(out, id))
        {
            return std::nullopt;
        }
    }
    if (ids.empty())
    {
        return std::nullopt;
    }
    return out;
}

void USBVendorProductFilter::Load(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard guard(m_lock);
    const std::int32_t level = Int32At(bytes, 0);
    const std::uint16_t marker = Int32At(bytes, 4) == 1 ? kExclusive : kInclusive;
    std::size_t at = 8;
    const auto next = [&](std::uint16_t& id)
    {
        if (at + 2 > bytes.size())
        {
            return false;
        }
        std::memcpy(&id, bytes.data() + at, 2);
        at += 2;
        return true;
    };
    std::uint16_t id = 0;
    if (level == 0)
    {
        // Replaces the vendor list but keeps the product sets loaded earlier.
        m_vendors.clear();
        while (next(id))
        {
            m_vendors.insert(id);
        }
        m_vendors.insert(marker);
        return;
    }
    std::uint16_t vendor = 0;
    if (!next(vendor))
    {
        return;
    }
    // Only this vendor's products are replaced; other vendors keep theirs.
    std::set<std::uint16_t>& products = m_products[vendor];
    products.clear();
    while (next(id))
    {
        products.insert(id);
    }
    products.insert(marker);
}

// Before any vendor load the set has no marker and acts as an empty exclusive list, so nothing is
// filtered. Product sets count only for a vendor listed in an inclusive vendor filter. With
// vendors {0, 0x1234} and products {0xFFFF, 0x5678} for 0x1234, product 0x5678 is filtered out,
// 0x9ABC passes, and other vendors are filtered out at the first comparison.
bool USBVendorProductFilter::Test(std::uint16_t vendorId, std::uint16_t productId) const
{
    std::lock_guard guard(m_lock);
    const bool inclusive = m_vendors.count(kInclusive) != 0;
    const bool listed = m_vendors.count(vendorId) != 0;
    if (inclusive != listed)
    {
        return true;
    }
    if (!inclusive)
    {
        return false;
    }
    const auto it = m_products.find(vendorId);
    if (it == m_products.end())
    {
        return false;
    }
    return (it->second.count(kInclusive) != 0) != (it->second.count(productId) != 0);
}
} // namespace Plugwatch

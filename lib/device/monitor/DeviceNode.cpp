/*
 * Keeps a device node's properties as typed VARIANTs in a map by id, and implements the filters
 * and key comparer that collections use on nodes, relations and watches. Setters go through Slot,
 * which releases the old value first, and getters give a value only when the stored type matches
 * exactly. The node owns its strings and frees them on overwrite, on Clear and on destruction.
 */
#include "lib/device/monitor/DeviceNode.h"

#include "platform/base/case.h"

namespace Plugwatch
{
const char16_t* DeviceStateName(std::int32_t state)
{
    switch (state)
    {
    case enumDeviceState_OK:
        return u"OK";
    case enumDeviceState_Unavailable:
        return u"Unavailable";
    case enumDeviceState_Removal:
        return u"Removal";
    case enumDeviceState_Unknown:
        return u"Unknown";
    default:
        return u"Not Defined";
    }
}

CDeviceNode::~CDeviceNode()
{
    // The map does not release what a VARIANT points to, so the strings are freed here.
    for (auto& [id, value] : m_properties)
    {
        platform::com::VariantClear(&value);
    }
}

// Returns an emptied entry, new or reused, that the caller must fill with both type and value.
VARIANT& CDeviceNode::Slot(std::int32_t id)
{
    const auto [it, added] = m_properties.try_emplace(id);
    if (added)
    {
        platform::com::VariantInit(&it->second);
    }
    else
    {
        platform::com::VariantClear(&it->second);
    }
    return it->second;
}

void CDeviceNode::SetString(std::int32_t id, std::u16string_view value)
{
    // Copied before the slot is touched, so an old value is not released until the new text
    // exists. If allocation fails the property is removed rather than left stale.
    BSTR text = platform::com::AllocBstr(value);
    if (!text)
    {
        Clear(id);
        return;
    }
    VARIANT& v = Slot(id);
    v.vt = VT_BSTR;
    v.bstrVal = text;
}

void CDeviceNode::SetUI4(std::int32_t id, std::uint32_t value)
{
    VARIANT& v = Slot(id);
    v.vt = VT_UI4;
    v.ulVal = value;
}

void CDeviceNode::SetUI8(std::int32_t id, std::uint64_t value)
{
    VARIANT& v = Slot(id);
    v.vt = VT_UI8;
    v.ullVal = value;
}

void CDeviceNode::Clear(std::int32_t id)
{
    if (const auto it = m_properties.find(id); it != m_properties.end())
    {
        platform::com::VariantClear(&it->second);
        m_properties.erase(it);
    }
}

const VARIANT* CDeviceNode::Get(std::int32_t id) const
{
    const auto it = m_properties.find(id);
    return it == m_properties.end() ? nullptr : &it->second;
}

std::optional<std::u16string> CDeviceNode::GetString(std::int32_t id) const
{
    const VARIANT* v = Get(id);
    if (!v || v->vt != VT_BSTR)
    {
        return std::nullopt;
    }
    return std::u16string(platform::com::BstrView(v->bstrVal));
}

std::optional<std::uint32_t> CDeviceNode::GetUI4(std::int32_t id) const
{
    const VARIANT* v = Get(id);
    if (!v || v->vt != VT_UI4)
    {
        return std::nullopt;
    }
    return v->ulVal;
}

std::optional<std::int32_t> CDeviceNode::GetInt(std::int32_t id) const
{
    const auto value = GetUI4(id);
    // Undoes SetInt's cast: -1 is stored as 0xFFFFFFFF and reads back as -1.
    return value ? std::optional(static_cast<std::int32_t>(*value)) : std::nullopt;
}

std::optional<std::uint64_t> CDeviceNode::GetUI8(std::int32_t id) const
{
    const VARIANT* v = Get(id);
    if (!v || v->vt != VT_UI8)
    {
        return std::nullopt;
    }
    return v->ullVal;
}

void CDeviceNode::SetState(std::int32_t state)
{
    // The old state must be saved before it is overwritten. Going from -1 to 1 leaves previous -1
    // and state 1; setting 1 again makes both 1. The first call on a new node records no previous
    // state.
    if (const auto old = GetInt(enumNodeProperty_State))
    {
        SetInt(enumNodeProperty_PreviousState, *old);
    }
    SetInt(enumNodeProperty_State, state);
}

int CDeviceNodeEnumFilter::Reject(const ICollectionData* data)
{
    const auto* node = dynamic_cast<const CDeviceNode*>(data);
    const auto value = node ? node->GetString(m_lProperty) : std::nullopt;
    // A node without the property, or with one that is not a string, is rejected.
    return value && platform::base::EqualsNoCase(*value, m_strValue) ? 0 : 1;
}

int CDeviceRelationEnumFilter::Reject(const ICollectionData* data)
{
    const auto* relation = dynamic_cast<const CDeviceRelation*>(data);
    if (!relation)
    {
        return 1;
    }
    const std::u16string& path = m_nSide == 0 ? relation->Owner() : relation->Related();
    // With flags 6, mask 2 accepts (6 & 2 is 2), mask 1 rejects, and mask 0 ignores the flags.
    return path == m_strPath && (m_lMask == 0 || (relation->Flags() & m_lMask) != 0) ? 0 : 1;
}

int CDeviceWatchEnumFilter::Reject(const ICollectionData* data)
{
    const auto* watch = dynamic_cast<const CDeviceWatch*>(data);
    if (!watch || (m_nSide == 0 ? watch->Owner() : watch->Class()) != m_strValue)
    {
        return 1;
    }
    // Values are remembered only after the main match, and stay remembered for the filter's
    // lifetime, so a unique filter serves a single walk.
    if (m_bUnique && !m_passed.insert(m_nSide == 0 ? watch->Class() : watch->Owner()).second)
    {
        return 1;
    }
    return 0;
}

int CDeviceNodeKeyComparer::Compare(const WCHAR* a, const WCHAR* b) const
{
    if (a == b)
    {
        return 0;
    }
    if (!a)
    {
        return -1;
    }
    if (!b)
    {
        return 1;
    }
    return platform::base::CompareNoCase(a, b);
}
} // namespace Plugwatch

#pragma once

// The records the status manager keeps in its collections: a node per
// device interface (a bag of typed properties), a relation between two
// interfaces and a watch of an interface for a class it still awaits, with
// the filters that select them and the comparer that keys nodes by their
// interface path without regard to case.

#include "lib/device/monitor/Collection.h"
#include "platform/com/variant.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace Plugwatch
{
enum DeviceState : std::int32_t
{
    enumDeviceState_Unknown = -1,
    enumDeviceState_OK = 1,
    enumDeviceState_Unavailable = 2,
    enumDeviceState_Removal = 3,
};
// The name of a state in log lines ("Not Defined" for other values).
const char16_t* DeviceStateName(std::int32_t state);

// The properties of a node; strings are VT_BSTR, the 32-bit values VT_UI4
// (read back signed where they can be -1), the relation record VT_UI8.
enum DeviceNodeProperty : std::int32_t
{
    enumNodeProperty_Path = 1,
    enumNodeProperty_Class = 2,
    enumNodeProperty_InstanceId = 3,
    enumNodeProperty_HandleEvent = 4,
    enumNodeProperty_State = 5,
    enumNodeProperty_PreviousState = 6,
    enumNodeProperty_VendorId = 0x10001,
    enumNodeProperty_ProductId = 0x10002,
    enumNodeProperty_Product = 0x10003,
    enumNodeProperty_Serial = 0x10004,
    enumNodeProperty_ClassCodes = 0x10005,
    enumNodeProperty_RelatedClasses = 0x10006,
    enumNodeProperty_HubId = 0x10007,
    enumNodeProperty_HubPort = 0x10008,
    enumNodeProperty_RelationFlags = 0x10009,
    enumNodeProperty_RelationState = 0x1000B,
    enumNodeProperty_MediaState = 0x20002,
    enumNodeProperty_DiskVolumeRoot = 0x20003,
    enumNodeProperty_DiskHasVolume = 0x20004,
    enumNodeProperty_VolumeRoot = 0x30002,
};

class CDeviceNode final : public ICollectionData
{
public:
    CDeviceNode() = default;
    CDeviceNode(const CDeviceNode&) = delete;
    CDeviceNode& operator=(const CDeviceNode&) = delete;
    ~CDeviceNode() override;

    void SetString(std::int32_t id, std::u16string_view value);
    void SetUI4(std::int32_t id, std::uint32_t value);
    void SetInt(std::int32_t id, std::int32_t value)
    {
        SetUI4(id, static_cast<std::uint32_t>(value));
    }
    void SetUI8(std::int32_t id, std::uint64_t value);
    void Clear(std::int32_t id);
    // Null when the node has no such property.
    const VARIANT* Get(std::int32_t id) const;
    // Nothing when the property is missing or of another type.
    std::optional<std::u16string> GetString(std::int32_t id) const;
    std::optional<std::uint32_t> GetUI4(std::int32_t id) const;
    std::optional<std::int32_t> GetInt(std::int32_t id) const;
    std::optional<std::uint64_t> GetUI8(std::int32_t id) const;

    // Sets the state; the state it had, when it had one, becomes the previous state.
    void SetState(std::int32_t state);

private:
    VARIANT& Slot(std::int32_t id);
    std::map<std::int32_t, VARIANT> m_properties;
};

class CDeviceRelation final : public ICollectionData
{
public:
    CDeviceRelation(std::u16string owner, std::u16string related, std::int32_t flags)
        : m_strOwner(std::move(owner)), m_strRelated(std::move(related)), m_lFlags(flags)
    {
    }
    const std::u16string& Owner() const { return m_strOwner; }
    const std::u16string& Related() const { return m_strRelated; }
    std::int32_t Flags() const { return m_lFlags; }

private:
    std::u16string m_strOwner;
    std::u16string m_strRelated;
    std::int32_t m_lFlags;
};

class CDeviceWatch final : public ICollectionData
{
public:
    CDeviceWatch(std::u16string owner, std::u16string classGuid)
        : m_strOwner(std::move(owner)), m_strClass(std::move(classGuid))
    {
    }
    const std::u16string& Owner() const { return m_strOwner; }
    const std::u16string& Class() const { return m_strClass; }

private:
    std::u16string m_strOwner;
    std::u16string m_strClass;
};

// Nodes whose string property equals the value, ignoring case.
class CDeviceNodeEnumFilter final : public ICollectionEnumFilter
{
public:
    CDeviceNodeEnumFilter(std::u16string value, std::int32_t property)
        : m_strValue(std::move(value)), m_lProperty(property)
    {
    }
    int Reject(const ICollectionData* data) override;

private:
    std::u16string m_strValue;
    std::int32_t m_lProperty;
};

// Side 0: relations owned by the path; side nonzero: relations to it
// (exact); and, with a nonzero mask, whose flags share a bit with it.
class CDeviceRelationEnumFilter final : public ICollectionEnumFilter
{
public:
    CDeviceRelationEnumFilter(std::u16string path, int side, std::int32_t mask)
        : m_strPath(std::move(path)), m_nSide(side), m_lMask(mask)
    {
    }
    int Reject(const ICollectionData* data) override;

private:
    std::u16string m_strPath;
    int m_nSide;
    std::int32_t m_lMask;
};

// Side 0: watches owned by the value; side nonzero: watches for that class
// (exact). Unique: only the first watch for each value of the other field.
class CDeviceWatchEnumFilter final : public ICollectionEnumFilter
{
public:
    CDeviceWatchEnumFilter(std::u16string value, int side, bool unique)
        : m_strValue(std::move(value)), m_nSide(side), m_bUnique(unique)
    {
    }
    int Reject(const ICollectionData* data) override;

private:
    std::u16string m_strValue;
    int m_nSide;
    bool m_bUnique;
    std::set<std::u16string> m_passed;
};

// Equal texts (ignoring case) and the same pointer are 0; null sorts first.
class CDeviceNodeKeyComparer final : public ICollectionKeyComparer
{
public:
    int Compare(const WCHAR* a, const WCHAR* b) const override;
};
} // namespace Plugwatch

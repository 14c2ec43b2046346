#pragma once

// The two plug-ins behind device playlists. The name manager encodes where
// a playlist came from in its name on the phone: the plain name followed
// by "_iTunes", "_WMP" or "_Podcast", nothing for the phone's own. A plain
// name of the phone's own that already ends in one of those suffixes (or in
// the escape mark) gets the escape mark appended, so that a playlist the
// user named "Gym_WMP" is never read back as Windows Media Player's "Gym";
// names written before the mark existed read as they always did. The
// attribute manager answers what a client may do with a playlist (its
// capability bits), as constants or from the playlist's properties; the
// fitness device has one of its own that protects its activity playlists.
// The managers keep no state a call changes; the attribute manager of an
// instance is replaced (a new device, a plug-in) while other threads may
// be asking the old one, which lives on with them (AttributeManagerHolder).

#include "lib/device/DeviceTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace Portawrap
{
// DevicePlaylistType bits.
constexpr std::int32_t PLA_TYPE_DEVICE = 1;
constexpr std::int32_t PLA_TYPE_ITUNES = 2;
constexpr std::int32_t PLA_TYPE_WMP = 4;
constexpr std::int32_t PLA_TYPE_PODCAST = 8;
constexpr std::size_t kMaxPlaylistName = 250;

struct PlaylistName
{
    std::u16string plain;
    std::int32_t type = PLA_TYPE_DEVICE;
};

class IPLATypeManage
{
public:
    virtual ~IPLATypeManage() = default;
    // 1: the current device's serial number; 2: the instance's database folder.
    virtual void SetProperty(std::int32_t id, const std::u16string& value) = 0;
    // The full name; nullopt for a type that is not one of the four.
    virtual std::optional<std::u16string> MakeName(const std::u16string& plain,
                                                   std::int32_t type) = 0;
    virtual PlaylistName ParseName(const std::u16string& puid, const std::u16string& fullName) = 0;
    virtual void OnCreated(const std::u16string& puid, std::int32_t type) = 0;
    virtual void OnDeleted(const std::u16string& puid) = 0;
    // The new plain name with the type of the current full name.
    virtual std::optional<std::u16string> MakeRenamedName(const std::u16string& puid,
                                                          const std::u16string& currentFullName,
                                                          const std::u16string& newPlain) = 0;
};

class CPLATypeManageNameImpl : public IPLATypeManage
{
public:
    // The escape mark of the phone's own names that would read as another type.
    static constexpr std::u16string_view kOwnMark = u"_Own";

    // The scheme needs neither the serial number nor the folder.
    void SetProperty(std::int32_t, const std::u16string&) override {}
    std::optional<std::u16string> MakeName(const std::u16string& plain, std::int32_t type) override;
    PlaylistName ParseName(const std::u16string& puid, const std::u16string& fullName) override;
    void OnCreated(const std::u16string&, std::int32_t) override {}
    void OnDeleted(const std::u16string&) override {}
    std::optional<std::u16string> MakeRenamedName(const std::u16string& puid,
                                                  const std::u16string& currentFullName,
                                                  const std::u16string& newPlain) override;
};

// What an attribute's answer is made from: nothing (a constant), a value
// property of the playlist (a boolean or a text), or the bits 1 can read,
// 2 can write, 4 can delete of one of its properties.
using AttributeData = std::variant<std::monostate, bool, std::u16string, std::uint32_t>;

// Flags word of an attribute: bit 31 a constant (the low 29 bits), bit 30
// a value property, bit 29 a property's attributes, the low 29 bits naming
// which (value: 1 can-delete, 2 name, 3 file name; attributes: 2 name,
// 3 file name, 4 references).
constexpr std::uint32_t PLA_FLAG_CONSTANT = 0x80000000u;
constexpr std::uint32_t PLA_FLAG_VALUE = 0x40000000u;
constexpr std::uint32_t PLA_FLAG_ATTRIBUTES = 0x20000000u;
constexpr std::uint32_t PLA_SELECTOR_MASK = 0x1FFFFFFFu;

class IPLAAttributeManage
{
public:
    virtual ~IPLAAttributeManage() = default;
    // 0 when the attribute is not in the manager's table.
    virtual std::uint32_t GetFlags(std::int32_t attribute) const = 0;
    // Writes the answer (1 or 0) when it has one; false leaves `out` alone.
    virtual bool Convert(std::uint32_t flags, const AttributeData& data, std::int32_t attribute,
                         std::int32_t& out) const = 0;
};

class CPLAAttributeManageBase : public IPLAAttributeManage
{
public:
    std::uint32_t GetFlags(std::int32_t attribute) const override;
    // Attribute 2 (never granted) only.
    bool Convert(std::uint32_t flags, const AttributeData& data, std::int32_t attribute,
                 std::int32_t& out) const override;

protected:
    explicit CPLAAttributeManageBase(std::map<std::int32_t, std::uint32_t> table)
        : m_table(std::move(table))
    {
    }

private:
    std::map<std::int32_t, std::uint32_t> m_table;
};

class CPLAAttributeManageGeneric : public CPLAAttributeManageBase
{
public:
    CPLAAttributeManageGeneric();
    bool Convert(std::uint32_t flags, const AttributeData& data, std::int32_t attribute,
                 std::int32_t& out) const override;
};

class CPLAAttributeManageQuillon : public CPLAAttributeManageBase
{
public:
    // The plug-in id that selects this manager.
    static constexpr std::u16string_view kPluginId = u"{304666F6-0C34-4700-B6A8-D332D31318A6}";
    CPLAAttributeManageQuillon();
    bool Convert(std::uint32_t flags, const AttributeData& data, std::int32_t attribute,
                 std::int32_t& out) const override;

private:
    std::set<std::u16string> m_activities;
};

// The holders the handle tables keep for an instance (keys 1 and 2).
struct NameManagerHolder
{
    std::unique_ptr<IPLATypeManage> manager; // never replaced
};
class AttributeManagerHolder
{
public:
    std::shared_ptr<const IPLAAttributeManage> Get() const
    {
        std::lock_guard guard(m_lock);
        return m_manager;
    }
    void Set(std::shared_ptr<const IPLAAttributeManage> manager)
    {
        std::lock_guard guard(m_lock);
        m_manager = std::move(manager);
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const IPLAAttributeManage> m_manager;
};
} // namespace Portawrap

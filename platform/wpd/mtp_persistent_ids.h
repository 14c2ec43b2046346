#pragma once

// The persistent ids of a phone's objects over libmtp: the phone's own
// 128-bit PersistentUniqueObjectIdentifier of each object, which libmtp
// cannot read, read on a channel of our own (mtp_channel.h): one
// GetObjectPropValue an object, or one GetObjectPropList for all children
// of a folder where the phone lists properties; an id not met yet is
// looked for with one GetObjectPropList of every object. A phone that
// refuses the property, or whose interface cannot be reached, has its
// objects' ids derived from storage and path for the session (they change
// when an object is renamed or moved); that is logged once.
//
// Not locked: the device's lock is held for every call.

#include "platform/wpd/mtp_channel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::wpd::mtp
{
class PersistentIds
{
public:
    // A null channel stands for a phone that cannot be asked; `why` says why.
    PersistentIds(std::unique_ptr<IPtpChannel> channel, std::u16string deviceId,
                  const std::string& why);

    // S_OK with the object's own id; S_FALSE when the phone has none to
    // give (the caller derives one); a failure when the phone could not
    // answer for the object now.
    HRESULT Of(std::uint32_t handle, std::u16string& puid);
    // The ids of the children of a folder (0: the roots of the storages)
    // in one request, where the phone can list them so.
    void LearnChildren(std::uint32_t folder);
    // The object with the id, among those met; else from one listing of
    // every object, where the phone can give one (again only once objects
    // were added since).
    std::optional<std::uint32_t> Find(const std::u16string& puid);
    // Whether every object's id has been read since the last object was
    // added (by Find, or by the caller's walk through the folders, which
    // it then reports with KnowAll): an id not met is then no object's.
    bool KnowsAll() const { return m_listedAll && !m_added; }
    void KnowAll()
    {
        m_listedAll = true;
        m_added = false;
    }
    void Added() { m_added = true; }
    void Forget(std::uint32_t handle);
    // Ends the channel (before libmtp releases the device).
    void Close() { m_channel.reset(); }

private:
    // The phone's answer; a refusal of the property itself, or no answer,
    // makes the ids derived.
    bool Ask(std::uint16_t operation, const std::vector<std::uint32_t>& parameters,
             IPtpChannel::Answer& answer);
    void Refused(const std::string& why);
    bool Lists();
    void Keep(std::uint32_t handle, const Bytes& value);
    // Keeps the ids of a GetObjectPropList of the property; false when the
    // phone gave no list.
    bool KeepListed(const std::vector<std::uint32_t>& parameters);

    std::unique_ptr<IPtpChannel> m_channel;
    std::u16string m_deviceId;
    bool m_derived = false;
    std::optional<bool> m_lists; // whether the phone has GetObjectPropList
    bool m_listedAll = false;
    bool m_added = false;
    std::map<std::uint32_t, std::u16string> m_ids;
    std::map<std::u16string, std::uint32_t> m_handles;
};
} // namespace platform::wpd::mtp

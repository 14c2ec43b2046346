// The names of connection statuses, media types and characteristic flags,
// as the platform's enumerators spell them.

#include "platform/logging/export_guard.h"
#include "services/sharing/Tetherhub.h"

#include <array>
#include <string>

namespace
{
// The index is the status value itself, so the order must stay as it is: an entry put in the
// middle would rename every status after it. CNetSharingManager's records use 0, 1, 2, 3, 7 and 8
// of these; 2 reads "NCS_CONNECTED" and 7 "NCS_MEDIA_DISCONNECTED".
constexpr std::array<const char16_t*, 13> kStatuses = {u"NCS_DISCONNECTED",
                                                       u"NCS_CONNECTING",
                                                       u"NCS_CONNECTED",
                                                       u"NCS_DISCONNECTING",
                                                       u"NCS_HARDWARE_NOT_PRESENT",
                                                       u"NCS_HARDWARE_DISABLED",
                                                       u"NCS_HARDWARE_MALFUNCTION",
                                                       u"NCS_MEDIA_DISCONNECTED",
                                                       u"NCS_AUTHENTICATING",
                                                       u"NCS_AUTHENTICATION_SUCCEEDED",
                                                       u"NCS_AUTHENTICATION_FAILED",
                                                       u"NCS_INVALID_ADDRESS",
                                                       u"NCS_CREDENTIALS_REQUIRED"};

// Indexed by the media type value, like the statuses. The enumeration gives each of its records
// type 3, which reads "NCM_LAN" here, so that entry has to keep its place.
constexpr std::array<const char16_t*, 10> kMediaTypes = {u"NCM_NONE",
                                                         u"NCM_DIRECT",
                                                         u"NCM_ISDN",
                                                         u"NCM_LAN",
                                                         u"NCM_PHONE",
                                                         u"NCM_TUNNEL",
                                                         u"NCM_PPPOE",
                                                         u"NCM_BRIDGE",
                                                         u"NCM_SHAREDACCESSHOST_LAN",
                                                         u"NCM_SHAREDACCESSHOST_RAS"};

// Bits 0..15; null where a bit has no name.
constexpr std::array<const char16_t*, 16> kFlags = {u"NCCF_ALL_USERS",
                                                    u"NCCF_ALLOW_DUPLICATION",
                                                    u"NCCF_ALLOW_REMOVAL",
                                                    u"NCCF_ALLOW_RENAME",
                                                    nullptr,
                                                    u"NCCF_INCOMING_ONLY",
                                                    u"NCCF_OUTGOING_ONLY",
                                                    u"NCCF_BRANDED",
                                                    u"NCCF_SHARED",
                                                    u"NCCF_BRIDGED",
                                                    u"NCCF_FIREWALLED",
                                                    u"NCCF_DEFAULT",
                                                    u"NCCF_HOMENET_CAPABLE",
                                                    u"NCCF_SHARED_PRIVATE",
                                                    u"NCCF_QUARANTINED",
                                                    nullptr};

// A value beyond its table has an empty name.
template <std::size_t N>
BSTR NameOf(const std::array<const char16_t*, N>& names, std::int32_t value)
{
    // The value comes straight from the caller and may be anything. The sign is tested before the
    // cast to the unsigned type of N, and N itself is already out of range: with the 13 statuses,
    // 12 is the last known value, and both 13 and -1 fall through to the empty text.
    const bool known = value >= 0 && static_cast<std::size_t>(value) < N;
    // The result is a newly allocated string and not a pointer into the table, so the caller owns
    // it and has to free it, the empty one included.
    return platform::com::SysAllocString(known ? names[static_cast<std::size_t>(value)] : u"");
}
} // namespace

// Needs no NSSvcInitialize, since it reads a constant table and no thread state.
BSTR NSUtlStatusToText(std::int32_t status)
{
    return platform::logging::GuardExport("NSUtlStatusToText", BSTR{nullptr},
                                          [&] { return NameOf(kStatuses, status); });
}

BSTR NSUtlMediaTypeToText(std::int32_t mediaType)
{
    return platform::logging::GuardExport("NSUtlMediaTypeToText", BSTR{nullptr},
                                          [&] { return NameOf(kMediaTypes, mediaType); });
}

// Joins the names of the set bits from the lowest up, so the order of the text follows the bit
// numbers. 0x2100 has bits 8 and 13 set and gives "NCCF_SHARED | NCCF_SHARED_PRIVATE"; 0 gives an
// empty text.
BSTR NSUtlCharacteristicFlagsToText(std::uint32_t flags)
{
    return platform::logging::GuardExport("NSUtlCharacteristicFlagsToText", BSTR{nullptr},
                                          [&]
                                          {
                                              std::u16string text;
                                              for (std::size_t bit = 0; bit < kFlags.size(); ++bit)
                                              {
                                                  // The shift binds tighter than the mask, so this
                                                  // tests one bit at a time. A set bit with a null
                                                  // entry is passed over, as appending a null pointer
                                                  // would be undefined: 0x12 has bits 1 and 4 set and
                                                  // gives just "NCCF_ALLOW_DUPLICATION". Bits from 16
                                                  // up are never looked at.
                                                  if ((flags >> bit & 1) != 0 && kFlags[bit])
                                                  {
                                                      // The separator depends on the text so far and not
                                                      // on the bit number, so skipped bits leave no stray
                                                      // " | " at the front or in the middle.
                                                      text += text.empty() ? u"" : u" | ";
                                                      text += kFlags[bit];
                                                  }
                                              }
                                              return platform::com::SysAllocString(text.c_str());
                                          });
}

std::int32_t NSUtlLocateConnection(std::int32_t, std::int32_t)
{
    return NSSVC_E_FAILED;
}

/*
 * Exports the phone list and the mode switch as C functions over opaque handles. A handle leads
 * through one shared table to an instance, which holds nothing but its last list and the lock for
 * it: GetNum replaces that list and GetDeviceByIndex reads from it, so GetNum has to come first.
 * SwitchMode and UpdateDeviceInfo need a living instance but leave its list alone; they find the
 * phone by the serial number in the caller's record.
 */
#include "outside/Plugmate/Plugmate.h"

#include "outside/Dialbridge/PhoneLink.h"
#include "outside/Plugmate/PhoneList.h"
#include "platform/base/case.h"
#include "platform/base/handle_table.h"
#include "platform/device/device_service.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

using platform::logging::GuardExport;

namespace
{
struct CPlugmate
{
    // Guards phones, which one thread may replace while another copies a record out of it.
    std::mutex lock;
    std::vector<PhoneRecord> phones; // the last list
};

// The table is built on the first call, which C++ makes safe against several threads arriving at
// once. It holds shared pointers, so a call that has found its instance keeps it alive even if
// another thread destroys the handle meanwhile.
platform::base::HandleTable<void*, CPlugmate>& Instances()
{
    static platform::base::HandleTable<void*, CPlugmate> table;
    return table;
}

// The INI file and the device tree are asked anew on each call, so a list does not build on an
// earlier one.
std::vector<PhoneRecord> ListNow(const Plugmate::Filters& filters)
{
    return Plugmate::ListPhones(platform::device::Snapshot(),
                                Plugmate::MakerVendors(platform::fs::ProgramFolder() / "VYX.ini"),
                                filters);
}

// Ends at the first zero or, if there is none, at the end of the array. Records come from the
// caller, so a field filled to its last character must not be read past its end.
template <std::size_t N>
std::u16string_view Field(const WCHAR (&field)[N])
{
    return std::u16string_view(field, std::find(field, field + N, u'\0') - field);
}
} // namespace

void* NPlugmate_Create(std::int32_t)
{
    return GuardExport("NPlugmate_Create", static_cast<void*>(nullptr),
                       [] { return Instances().Add(std::make_shared<CPlugmate>()); });
}

void NPlugmate_Destroy(void* instance, std::int32_t)
{
    GuardExport("NPlugmate_Destroy", [&] { Instances().Take(instance); });
}

std::int32_t NPlugmate_GetNum(void* instance, const WCHAR* inclusiveVid, const WCHAR* exclusiveVid,
                              const WCHAR* inclusivePid, const WCHAR* exclusivePid,
                              std::int32_t* count)
{
    return GuardExport("NPlugmate_GetNum", PLUGMATE_E_INVALIDARG,
                       [&]
                       {
                           const std::shared_ptr<CPlugmate> plugmate = Instances().Find(instance);
                           if (!plugmate)
                           {
                               return PLUGMATE_E_HANDLE;
                           }
                           // Checked before the phones are listed, so a refused call leaves the
                           // instance's previous list in place.
                           if (!count)
                           {
                               return PLUGMATE_E_INVALIDARG;
                           }
                           // Listing happens before the lock is taken, so another thread can go on
                           // reading the old list meanwhile. The lock then covers both the
                           // replacement and the count, which therefore belongs to the list just
                           // stored.
                           std::vector<PhoneRecord> phones =
                               ListNow({inclusiveVid, exclusiveVid, inclusivePid, exclusivePid});
                           std::lock_guard guard(plugmate->lock);
                           plugmate->phones = std::move(phones);
                           *count = static_cast<std::int32_t>(plugmate->phones.size());
                           return PLUGMATE_S_OK;
                       });
}

std::int32_t NPlugmate_GetDeviceByIndex(void* instance, std::int32_t index, PhoneRecord* out)
{
    return GuardExport("NPlugmate_GetDeviceByIndex", PLUGMATE_E_INVALIDARG,
                       [&]
                       {
                           const std::shared_ptr<CPlugmate> plugmate = Instances().Find(instance);
                           if (!plugmate)
                           {
                               return PLUGMATE_E_HANDLE;
                           }
                           // The index is checked and the record copied under the same lock;
                           // otherwise a GetNum in between could shorten the list after the check.
                           // Before the first GetNum the list is empty and every index is refused.
                           // The caller gets a copy, which later calls on the list do not change.
                           std::lock_guard guard(plugmate->lock);
                           if (!out || index < 0 ||
                               static_cast<std::size_t>(index) >= plugmate->phones.size())
                           {
                               return PLUGMATE_E_INVALIDARG;
                           }
                           *out = plugmate->phones[static_cast<std::size_t>(index)];
                           return PLUGMATE_S_OK;
                       });
}

std::int32_t NPlugmate_SwitchMode(void* instance, PhoneRecord* device, std::int32_t,
                                  std::int32_t targetMode)
{
    return GuardExport("NPlugmate_SwitchMode", PLUGMATE_E_INVALIDARG,
                       [&]
                       {
                           // The instance only has to exist: the switch uses no list, so it works
                           // without an earlier GetNum.
                           if (!Instances().Find(instance))
                           {
                               return PLUGMATE_E_HANDLE;
                           }
                           // Only these four modes are passed on, since the number goes to the
                           // phone link as it is; 3, for example, is refused before the link is
                           // even bound.
                           const bool knownTarget = targetMode == 1 || targetMode == 2 ||
                                                    targetMode == 4 || targetMode == 5;
                           if (!device || !knownTarget)
                           {
                               return PLUGMATE_E_INVALIDARG;
                           }
                           const Dialbridge::PhoneLink* link = Dialbridge::BindPhoneLink();
                           if (!link)
                           {
                               return PLUGMATE_E_HANDLE;
                           }
                           // The link has its own ids for phones, so the serial number is what
                           // connects a listed record with a phone it knows. A phone can be listed
                           // here and still be unknown to the link, which gives
                           // PLUGMATE_E_NOTFOUND.
                           const auto id =
                               Dialbridge::FindPhoneBySerial(*link, Field(device->wszSerialNumber));
                           if (!id)
                           {
                               return PLUGMATE_E_NOTFOUND;
                           }
                           // The phone's configurations are numbered as the modes.
                           return link->SwitchUSBConfig(*id, targetMode, CString(), CString()) ==
                                          Dialbridge::kPhoneLinkOk
                                      ? PLUGMATE_S_OK
                                      : PLUGMATE_E_FAILED;
                       });
}

std::int32_t NPlugmate_UpdateDeviceInfo(void* instance, const WCHAR* inclusiveVid,
                                        const WCHAR* exclusiveVid, const WCHAR* inclusivePid,
                                        const WCHAR* exclusivePid, PhoneRecord* device,
                                        std::int32_t)
{
    return GuardExport("NPlugmate_UpdateDeviceInfo", PLUGMATE_E_INVALIDARG,
                       [&]
                       {
                           if (!Instances().Find(instance))
                           {
                               return PLUGMATE_E_HANDLE;
                           }
                           // A phone whose serial number is missing is listed with an empty one,
                           // so an empty number here could match the wrong phone.
                           if (!device || device->wszSerialNumber[0] == 0)
                           {
                               return PLUGMATE_E_INVALIDARG;
                           }
                           // The filters apply to the phone as it is now. If a switch took its
                           // product id from 3c4d to 3c4f, an inclusive list of "3c4d;" no longer
                           // finds it.
                           for (const PhoneRecord& phone :
                                ListNow({inclusiveVid, exclusiveVid, inclusivePid, exclusivePid}))
                           {
                               if (platform::base::EqualsNoCase(Field(phone.wszSerialNumber),
                                                                Field(device->wszSerialNumber)))
                               {
                                   // ListNow leaves the connection id empty, so the caller's own
                                   // is carried over first; assigning the fresh record straight to
                                   // *device would wipe it. The caller's record is written only
                                   // here, after a match.
                                   PhoneRecord refreshed = phone;
                                   std::copy(std::begin(device->wszConnectionId),
                                             std::end(device->wszConnectionId),
                                             refreshed.wszConnectionId);
                                   *device = refreshed;
                                   return PLUGMATE_S_OK;
                               }
                           }
                           return PLUGMATE_E_NOTFOUND;
                       });
}

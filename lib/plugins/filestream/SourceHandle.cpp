/*
 * Parks a copy of a source record in a reference-counted object inside the process's interface
 * table, where a number is enough to fetch it. CSourceHandle registers the object when built and
 * revokes it when destroyed; LookUpSourceInfo copies the record out in between. EncodeNFilePath
 * shares no state with them and prepares the path of the same URI.
 */
#include "lib/plugins/filestream/SourceHandle.h"

#include "lib/common/UrlHelpers.h"
#include "platform/com/global_table.h"
#include "platform/com/object.h"

#include <limits>

// Named, not anonymous: the holder is made in one plug-in and read in
// another, which must see the same interface type.
namespace source_handle
{
struct ISourceInfoHolder : IUnknown
{
    static constexpr IID iid = MakeGuid(0x3b6d40e1, 0x8c2a, 0x4f57, 0x9e31, 0x5a7c2d9e4b10);
    virtual const SourceInfo& Info() = 0;

protected:
    ~ISourceInfoHolder() = default;
};
} // namespace source_handle

namespace
{
using source_handle::ISourceInfoHolder;

class CSourceInfoHolder : public platform::com::ObjectRoot, public ISourceInfoHolder
{
public:
    using ComInterfaces = platform::com::InterfaceMap<ISourceInfoHolder>;
    void Set(const SourceInfo& info) { m_info = info; }
    const SourceInfo& Info() override { return m_info; }

private:
    SourceInfo m_info{};
};
} // namespace

CSourceHandle::CSourceHandle(const SourceInfo& info)
{
    platform::com::ComObject<CSourceInfoHolder>* holder = nullptr;
    if (SUCCEEDED(platform::com::ComObject<CSourceInfoHolder>::Create(&holder)))
    {
        // Holds the object across the registration; after the Release below, the table's own
        // reference keeps it alive.
        holder->AddRef();
        holder->Set(info);
        platform::com::RegisterInterfaceInGlobal(holder, ISourceInfoHolder::iid, &m_nCookie);
        holder->Release();
    }
}

CSourceHandle::~CSourceHandle()
{
    if (m_nCookie != 0)
    {
        platform::com::RevokeInterfaceFromGlobal(m_nCookie);
    }
}

bool LookUpSourceInfo(INT64 cookie, SourceInfo* info)
{
    // The table takes 32-bit cookies, so a wider number is refused before the cast: 4294967297
    // would otherwise become 1 and could find another source's record.
    if (info == nullptr || cookie <= 0 || cookie > std::numeric_limits<DWORD>::max())
    {
        return false;
    }
    ISourceInfoHolder* holder = nullptr;
    if (FAILED(platform::com::GetInterfaceFromGlobal(
            static_cast<DWORD>(cookie), ISourceInfoHolder::iid, reinterpret_cast<void**>(&holder))))
    {
        return false;
    }
    *info = holder->Info();
    // Info() returns a reference into the holder, so the copy must be finished before this
    // Release, which may destroy it.
    holder->Release();
    return true;
}

std::u16string EncodeNFilePath(const WCHAR* path)
{
    std::u16string encoded;
    // The general encoder runs first; in the other order the "%" of "%3F" would itself be encoded,
    // giving "%253F".
    for (char16_t c : UrlEncodeUri(path, false))
    {
        switch (c)
        {
        case u'?':
            encoded += u"%3F";
            break;
        case u'|':
            encoded += u"%7C";
            break;
        case u'*':
            encoded += u"%2A";
            break;
        case u'#':
            encoded += u"%23";
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

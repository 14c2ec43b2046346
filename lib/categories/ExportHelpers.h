#pragma once

// What the export functions share: the session behind a handle, held and
// locked for the call, and the conversions between the callers' texts and
// buffers and the library's strings.

#include "lib/categories/CategorySession.h"
#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/logging/export_guard.h"

#include <string_view>

using platform::logging::GuardExport;

// The sessions NShelver_Create gave out and NShelver_Destroy has not taken back.
platform::base::HandleTable<void*, CCategorySession>& Sessions();

// The session of a handle, held with its call lock for one call: empty for
// a null handle, one that was destroyed or one never given out.
inline platform::base::HeldCall<CCategorySession> SessionOf(void* handle)
{
    return Sessions().Call(handle);
}

// Runs an export's body on the session of the handle, held for the call
// and guarded (no exception leaves it); the answer for no session when the
// handle names none.
template <typename Result, typename Body>
Result WithSession(const char* name, void* handle, Result noSession, Result failure,
                   const Body& body)
{
    const auto guarded = [&]() -> Result
    {
        const auto call = SessionOf(handle);
        return call ? body(&*call) : noSession;
    };
    return GuardExport(name, failure, guarded);
}

// A caller's text; null reads as empty.
inline std::u16string_view TextOf(const WCHAR* text)
{
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(text, platform::base::WideLength(text));
}

// Into a caller's 260-character buffer; false (buffer emptied) when the
// text does not fit whole.
[[nodiscard]] inline bool PutPath(WCHAR* out, std::u16string_view text)
{
    return platform::base::CopyWhole(out, MAX_PATH, text);
}

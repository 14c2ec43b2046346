#pragma once

// What the export functions share: the session behind a handle and the
// conversions between the callers' texts and buffers and the library's
// strings.

#include "lib/categories/CategorySession.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <string_view>

inline CCategorySession* SessionOf(void* session)
{
    return static_cast<CCategorySession*>(session);
}

// A caller's text; null reads as empty.
inline std::u16string_view TextOf(const WCHAR* text)
{
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(text, platform::base::WideLength(text));
}

// Into a caller's 260-character buffer; false (buffer emptied) when the
// text does not fit whole.
inline bool PutPath(WCHAR* out, std::u16string_view text)
{
    if (text.size() >= MAX_PATH)
    {
        out[0] = 0;
        return false;
    }
    platform::base::CopyToBuffer(out, MAX_PATH, text);
    return true;
}

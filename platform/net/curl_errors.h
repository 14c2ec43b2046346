#pragma once

// The WinINet error code for a libcurl result, so that callers keep
// comparing and logging the codes they were written for.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <curl/curl.h>

CORVANA_PLATFORM_API_BEGIN

namespace platform::net
{
// 0 for CURLE_OK; ERROR_INTERNET_INTERNAL_ERROR for a code without a
// counterpart.
DWORD WinInetErrorFromCurl(CURLcode code);
} // namespace platform::net
CORVANA_PLATFORM_API_END

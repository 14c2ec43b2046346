#pragma once

// The WinINet error code for a libcurl result, so that callers keep
// comparing and logging the codes they were written for.

#include "platform/base/wintypes.h"

#include <curl/curl.h>

namespace platform::net
{
// 0 for CURLE_OK; ERROR_INTERNET_INTERNAL_ERROR for a code without a
// counterpart.
DWORD WinInetErrorFromCurl(CURLcode code);
} // namespace platform::net

#pragma once

// The providers of URI schemes that the framework opens for its clients.

#include "platform/com/stream.h"

#include <string_view>

namespace HalMetaData
{
// A stream over the file a URI names, from the provider registered for its
// scheme; E_FAIL when none is registered or it refuses the URI.
HRESULT OpenProviderStream(std::u16string_view uri, IStream** stream);
} // namespace HalMetaData

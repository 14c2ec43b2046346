// A stand-in for the media player's prerequisites library: it names the
// address the test gives it in TSY_TEST_PATCH_URL and fails without one.

#include "platform/base/export.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"

#include <cstdlib>

CORVANA_EXPORT HRESULT NGetPatchURL(INT32, BSTR* address)
{
    const char* configured = std::getenv("TSY_TEST_PATCH_URL");
    if (address == nullptr || configured == nullptr)
    {
        return E_FAIL;
    }
    const std::u16string text = platform::base::Utf8ToUtf16(configured);
    *address = platform::com::SysAllocString(text.c_str());
    return *address != nullptr ? S_OK : E_OUTOFMEMORY;
}

#include "outside/HalMetaData/HalProviders.h"

namespace HalMetaData
{
HRESULT OpenProviderStream(std::u16string_view, IStream** stream)
{
    // No provider can be registered yet.
    *stream = nullptr;
    return E_FAIL;
}
} // namespace HalMetaData

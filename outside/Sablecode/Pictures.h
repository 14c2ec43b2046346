#pragma once

// The engine's creatable picture classes: the codec (decodes a picture
// stream) and the operations (hands out resize operations by name).

#include "outside/Sablecode/SablecodeObjects.h"

namespace sablecode
{
class CPictureCodec : public platform::com::ObjectRoot, public IPictureCodec
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IPictureCodec>;
    [[nodiscard]] HRESULT Decode(IStream* input, IPicture** picture) override;
};

class CPictureOperations : public platform::com::ObjectRoot, public IPictureOperations
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IPictureOperations>;
    SABLECODE_UNCALLED_SLOTS
    [[nodiscard]] HRESULT GetOperation(LPCWSTR name, IUnknown** operation) override;
};
} // namespace sablecode

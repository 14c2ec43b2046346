#pragma once

// The engine's two creatable factories: transcoders and encoder profiles.
//
// A transcoder converts one source into one output on a thread of its own,
// started by Start and stopped by Abort or by the release of its last part
// (which waits for the thread). Its parts may be used from any thread.

#include "outside/Sablecode/SablecodeObjects.h"

namespace sablecode
{
class CTranscoderFactory : public platform::com::ObjectRoot, public ITranscoderFactory
{
public:
    using ComInterfaces = platform::com::InterfaceMap<ITranscoderFactory>;
    SABLECODE_UNCALLED_SLOTS
    [[nodiscard]] HRESULT CreateTranscoder(BSTR id, ITranscoder** transcoder) override;
};

class CProfileFactory : public platform::com::ObjectRoot, public IProfileFactory
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IProfileFactory>;
    [[nodiscard]] HRESULT CreateProfile(BSTR type, LONG reserved,
                                        ITranscoderProfile** profile) override;
};
} // namespace sablecode

#pragma once

// What the engine's COM objects share: the slots no caller uses, the
// engine's own view of a profile and of a resize operation, and helpers
// that hand out objects.

#include "outside/Sablecode/EncoderSettings.h"
#include "outside/Sablecode/Sablecode.h"
#include "platform/com/object.h"

#include <cstddef>
#include <string_view>
#include <utility>

// Every reserved slot a class's interfaces declare gets this answer; a
// name that no base declares is just an unused member.
#define SABLECODE_UNCALLED(n)                                                                      \
    [[nodiscard]] HRESULT Reserved##n()                                                            \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }
#define SABLECODE_UNCALLED_SLOTS                                                                   \
    SABLECODE_UNCALLED(3)                                                                          \
    SABLECODE_UNCALLED(4)                                                                          \
    SABLECODE_UNCALLED(5)                                                                          \
    SABLECODE_UNCALLED(6)                                                                          \
    SABLECODE_UNCALLED(7)                                                                          \
    SABLECODE_UNCALLED(8)                                                                          \
    SABLECODE_UNCALLED(9)                                                                          \
    SABLECODE_UNCALLED(10)                                                                         \
    SABLECODE_UNCALLED(11)                                                                         \
    SABLECODE_UNCALLED(12)                                                                         \
    SABLECODE_UNCALLED(13)                                                                         \
    SABLECODE_UNCALLED(14)                                                                         \
    SABLECODE_UNCALLED(15)                                                                         \
    SABLECODE_UNCALLED(16)                                                                         \
    SABLECODE_UNCALLED(17)                                                                         \
    SABLECODE_UNCALLED(18)                                                                         \
    SABLECODE_UNCALLED(19)                                                                         \
    SABLECODE_UNCALLED(20)                                                                         \
    SABLECODE_UNCALLED(21)                                                                         \
    SABLECODE_UNCALLED(22)                                                                         \
    SABLECODE_UNCALLED(23)                                                                         \
    SABLECODE_UNCALLED(24)                                                                         \
    SABLECODE_UNCALLED(25)                                                                         \
    SABLECODE_UNCALLED(26)                                                                         \
    SABLECODE_UNCALLED(27)                                                                         \
    SABLECODE_UNCALLED(28)                                                                         \
    SABLECODE_UNCALLED(29)                                                                         \
    SABLECODE_UNCALLED(30)                                                                         \
    SABLECODE_UNCALLED(31)                                                                         \
    SABLECODE_UNCALLED(32)                                                                         \
    SABLECODE_UNCALLED(33)                                                                         \
    SABLECODE_UNCALLED(34)

namespace sablecode
{
// The settings behind a profile object of this engine.
struct IProfileSettings : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0101, 0x4C0D, 0x9E00, 0x5AB1EC0DE101);
    virtual const EncoderSettings* Settings() = 0;

protected:
    ~IProfileSettings() = default;
};

// The size a resize operation asks for.
struct IResizeSettings : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5AB1C0DE, 0x0102, 0x4C0D, 0x9E00, 0x5AB1EC0DE102);
    virtual PictureSize Size() = 0;

protected:
    ~IResizeSettings() = default;
};

// A new object of class T, set up by `init`, handed out as interface I.
template <class T, class I, class Init>
[[nodiscard]] HRESULT NewObject(I** result, Init&& init)
{
    if (result == nullptr)
    {
        return E_POINTER;
    }
    *result = nullptr;
    platform::com::ComObject<T>* object = nullptr;
    HRESULT hr = platform::com::CreateObject<T>(&object);
    if (FAILED(hr))
    {
        return hr;
    }
    init(*object);
    *result = static_cast<I*>(object);
    return S_OK;
}

// Puts an object into a VARIANT (VT_UNKNOWN, the reference moves in).
inline void PutObject(VARIANT* out, IUnknown* object)
{
    out->vt = VT_UNKNOWN;
    out->punkVal = object;
}

inline bool SameName(const char16_t* given, std::u16string_view expected)
{
    return given != nullptr && std::u16string_view(given) == expected;
}

// A new object of class T, set up by `init`, put into a VARIANT.
template <class T, class Init>
[[nodiscard]] HRESULT PutNewObject(VARIANT* out, Init&& init)
{
    IUnknown* object = nullptr;
    HRESULT hr = NewObject<T, IUnknown>(&object, std::forward<Init>(init));
    if (SUCCEEDED(hr))
    {
        PutObject(out, object);
    }
    return hr;
}

// One of the objects a part hands out by name, made from what the part
// shares with it.
template <class Shared>
struct NamedObject
{
    std::u16string_view name;
    HRESULT (*put)(const Shared& shared, VARIANT* out);
};

// The object `name` picks among `objects`, made from `shared` into `out`;
// E_INVALIDARG for a name none of them has.
template <class Shared, std::size_t N>
[[nodiscard]] HRESULT PutNamedObject(const NamedObject<Shared> (&objects)[N], const Shared& shared,
                                     const char16_t* name, VARIANT* out)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    for (const NamedObject<Shared>& object : objects)
    {
        if (SameName(name, object.name))
        {
            return object.put(shared, out);
        }
    }
    return E_INVALIDARG;
}

[[nodiscard]] HRESULT CreateProfile(BSTR type, ITranscoderProfile** profile);

// Appends what the stream holds from where it stands to `bytes` (a string
// or a vector of bytes); the failure of a read.
template <class Bytes>
[[nodiscard]] HRESULT ReadWholeStream(IStream* stream, Bytes& bytes)
{
    unsigned char block[65536];
    for (;;)
    {
        ULONG read = 0;
        const HRESULT hr = stream->Read(block, sizeof(block), &read);
        if (FAILED(hr))
        {
            return hr;
        }
        if (read == 0)
        {
            return S_OK;
        }
        bytes.insert(bytes.end(), block, block + read);
    }
}
} // namespace sablecode

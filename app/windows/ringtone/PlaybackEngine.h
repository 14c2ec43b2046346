#pragma once

// The media-playback engine the preview facade drives: an outside COM
// component. Only the identifiers and the methods the facade calls are
// fixed; the method slots before them keep the positions the engine has.

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace playback_engine
{
inline constexpr CLSID CLSID_MediaPlayback =
    MakeGuid(0xCB88144E, 0x6455, 0x47BF, 0xA95F, 0x000F26A1F77B);
inline constexpr CLSID CLSID_EventQueue =
    MakeGuid(0x1B1CB2E0, 0x6AE8, 0x4ED9, 0x92CD, 0x98978796B9BE);
inline constexpr CLSID CLSID_MediaSourceFactory =
    MakeGuid(0xAE625C93, 0x6A5F, 0x4909, 0x829E, 0xCA28FF50DA7D);
inline constexpr CLSID CLSID_MediaTargetFactory =
    MakeGuid(0xF76547E0, 0x47F6, 0x4C14, 0xB822, 0x83400141EA87);

struct IMediaPlayback : IUnknown
{
    static constexpr IID iid = MakeGuid(0x87BE5882, 0xA834, 0x4884, 0x97EC, 0x89DA7154BBC1);
    virtual HRESULT Close() = 0;                          // 3
    virtual HRESULT SetSource(IUnknown* source) = 0;      // 4
    virtual HRESULT SetTarget(IUnknown* target) = 0;      // 5
    virtual HRESULT Play() = 0;                           // 6
    virtual HRESULT Pause() = 0;                          // 7
    virtual HRESULT IsPlaying(VARIANT_BOOL* playing) = 0; // 8
    virtual HRESULT Stop() = 0;                           // 9

protected:
    ~IMediaPlayback() = default;
};

struct IEventQueue : IUnknown
{
    static constexpr IID iid = MakeGuid(0xA2ABAA24, 0x0550, 0x4A8F, 0xB616, 0x35666B48A5D4);
    // S_OK with the next event, S_FALSE with none within the time-out.
    virtual HRESULT WaitEvent(DWORD milliseconds, IUnknown** event) = 0; // 3
    // Queues a signal of that name.
    virtual HRESULT PostSignal(BSTR name) = 0; // 4

protected:
    ~IEventQueue() = default;
};

struct ISignal : IUnknown
{
    static constexpr IID iid = MakeGuid(0x783C69DD, 0x915F, 0x4CE4, 0x94ED, 0x08AE8507A48C);
    virtual HRESULT GetSender(IUnknown** sender) = 0; // 3
    virtual HRESULT GetName(BSTR* name) = 0;          // 4

protected:
    ~ISignal() = default;
};

struct IMediaSourceFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0x77CD0410, 0xB0D2, 0x4F76, 0x92A3, 0xDD49BC9E141A);

protected:
    ~IMediaSourceFactory() = default;
};

struct IMediaTargetFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0xBFC81EDB, 0x95B0, 0x4C59, 0xA939, 0x8E5D6236D5BA);

protected:
    ~IMediaTargetFactory() = default;
};
} // namespace playback_engine

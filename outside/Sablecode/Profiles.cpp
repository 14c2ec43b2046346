// The engine's profiles: one class per profile type, each filling the
// settings a job reads, and the extensions that profiles hand out by name.

#include "outside/Sablecode/SablecodeObjects.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"

#include <memory>
#include <string>

namespace sablecode
{
namespace
{
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;
using SettingsPtr = std::shared_ptr<EncoderSettings>;

// Has no settings of its own: it writes into the EncoderSettings of the profile that handed it
// out, so a change made here shows in that profile's GetText and Settings at once.
class CAudioExtension : public ObjectRoot, public IAudioExtension
{
public:
    using ComInterfaces = InterfaceMap<IAudioExtension>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT SetSampleRate(LONG rate) override { return Set(m_settings->sampleRate, rate); }
    HRESULT SetChannels(LONG channels) override { return Set(m_settings->channels, channels); }
    HRESULT SetBitsPerSample(LONG bits) override { return Set(m_settings->bitsPerSample, bits); }

    // Takes the field by reference so that each setter names only its target. Values are stored as
    // given, with no range check.
    static HRESULT Set(LONG& field, LONG value)
    {
        field = value;
        return S_OK;
    }
    // Null until NewExtension sets it, and shared with the profile, so an extension stays usable
    // after the profile is released.
    SettingsPtr m_settings;
};

class CAvcExtension : public ObjectRoot, public IAvcExtension
{
public:
    using ComInterfaces = InterfaceMap<IAvcExtension>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT SetBaseline(LONG baseline) override
    {
        // Any non-zero value turns it on, so both 1 and the COM truth value -1 work.
        m_settings->baseline = baseline != 0;
        return S_OK;
    }
    SettingsPtr m_settings;
};

class CVideoExtension : public ObjectRoot, public IVideoExtension
{
public:
    using ComInterfaces = InterfaceMap<IVideoExtension>;
    SABLECODE_UNCALLED_SLOTS
    // Complexity, seeking and the index are what the containers give anyway.
    HRESULT SetComplexity(BSTR) override { return S_OK; }
    HRESULT SetAspectMode(BSTR mode) override
    {
        // The text is not compared with known modes here, so an unknown one also answers S_OK.
        m_settings->aspectMode = platform::com::BstrView(mode);
        return S_OK;
    }
    HRESULT SetSeekable(LONG) override { return S_OK; }
    HRESULT SetIndexed(LONG) override { return S_OK; }
    SettingsPtr m_settings;
};

// One function per extension class, all with the same signature, which lets the table in
// GetExtension hold them as plain function pointers.
template <class Extension>
HRESULT NewExtension(const SettingsPtr& settings, VARIANT* out)
{
    return PutNewObject<Extension>(out,
                                   [&](Extension& extension) { extension.m_settings = settings; });
}

// What every profile does whatever its type.
template <class TypeInterface>
class CProfile : public ObjectRoot,
                 public ITranscoderProfile,
                 public TypeInterface,
                 public IProfileSettings
{
public:
    using ComInterfaces = InterfaceMap<ITranscoderProfile, TypeInterface, IProfileSettings>;
    // ITranscoderProfile and the type interface both declare slots such as Reserved4. An override
    // with that name and signature serves both bases, so one set is enough for the class.
    SABLECODE_UNCALLED_SLOTS

    HRESULT GetText(BSTR* type, BSTR* profile) override
    {
        if (type == nullptr || profile == nullptr)
        {
            return E_POINTER;
        }
        // Reads the live settings, so the text shows what was set up to this call, through the
        // profile or through its extensions.
        const EncoderSettings& s = *m_settings;
        // A frame rate of 29.97 prints as "29.970 fps". Bits per sample, baseline, aspect mode,
        // identifier and family are not in the text, so two profiles that differ only in those
        // read the same.
        const std::u16string text = platform::base::Format(
            u"video=%s %dx%d %d bit/s %.3f fps; audio=%s/%s %d Hz %d ch %d bit/s; rate=%s",
            s.videoCodec.c_str(), s.width, s.height, s.videoBitRate, s.frameRate,
            s.audioCodec.c_str(), s.audioProfile.c_str(), s.sampleRate, s.channels, s.audioBitRate,
            s.rateControl.c_str());
        *type = platform::com::AllocBstr(m_type);
        *profile = platform::com::AllocBstr(text);
        return *type != nullptr && *profile != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetExtension(BSTR name, VARIANT* extension) override
    {
        // The table is the same for every profile type, so an MP3 profile hands out the AVC
        // extension as well. A new extension needs a line here and a name in Sablecode.h.
        static constexpr NamedObject<SettingsPtr> kExtensions[] = {
            {kAudioExtension, &NewExtension<CAudioExtension>},
            {kAvcExtension, &NewExtension<CAvcExtension>},
            {kVideoExtension, &NewExtension<CVideoExtension>},
        };
        return PutNamedObject(kExtensions, m_settings, name, extension);
    }

    // The pointer is borrowed: it holds as long as the profile or one of its extensions lives, and
    // later setter calls change what it points to.
    const EncoderSettings* Settings() override { return m_settings.get(); }

    std::u16string m_type;
    // Made together with the profile, so the setters and GetText can use it without a null check.
    SettingsPtr m_settings = std::make_shared<EncoderSettings>();

protected:
    // The overload is picked by the type of the field: SetWidth(640) lands here,
    // SetFrameRate(25.0) in the double one, and the codec names in the text one.
    HRESULT Put(LONG& field, LONG value)
    {
        field = value;
        return S_OK;
    }
    HRESULT Put(double& field, double value)
    {
        field = value;
        return S_OK;
    }
    HRESULT Put(std::u16string& field, BSTR value)
    {
        // Copies the characters, so the caller may free its BSTR after the call.
        field = platform::com::BstrView(value);
        return S_OK;
    }
};

// The only profile type that takes codec names, an audio profile and an identifier; the other
// types cannot set those fields.
class CGenericProfile : public CProfile<IGenericProfile>
{
public:
    HRESULT SetIdentifier(GUID identifier) override
    {
        // Stored without being compared with kAvcIdentifier or kH263Identifier.
        m_settings->identifier = identifier;
        return S_OK;
    }
    HRESULT SetRateControl(BSTR mode) override { return Put(m_settings->rateControl, mode); }
    HRESULT SetVideoCodec(BSTR codec) override { return Put(m_settings->videoCodec, codec); }
    HRESULT SetWidth(LONG width) override { return Put(m_settings->width, width); }
    HRESULT SetHeight(LONG height) override { return Put(m_settings->height, height); }
    HRESULT SetFrameRate(double rate) override { return Put(m_settings->frameRate, rate); }
    HRESULT SetVideoBitRate(LONG rate) override { return Put(m_settings->videoBitRate, rate); }
    HRESULT SetAudioCodec(BSTR codec) override { return Put(m_settings->audioCodec, codec); }
    HRESULT SetAudioProfile(BSTR profile) override
    {
        return Put(m_settings->audioProfile, profile);
    }
    HRESULT SetSampleRate(LONG rate) override { return Put(m_settings->sampleRate, rate); }
    HRESULT SetAudioBitRate(LONG rate) override { return Put(m_settings->audioBitRate, rate); }
    HRESULT SetChannels(LONG channels) override { return Put(m_settings->channels, channels); }
};

class CMp3Profile : public CProfile<IMp3Profile>
{
public:
    // The type has a single bit rate, which goes to the audio field; the video fields keep their
    // defaults.
    HRESULT SetBitRate(LONG rate) override { return Put(m_settings->audioBitRate, rate); }
    // Accepted and dropped, so that a caller which sets a quality does not see its setup fail.
    HRESULT SetQuality(double) override { return S_OK; }
    // The encoder is always LAME here.
    HRESULT SetEncoderName(BSTR) override { return S_OK; }
};

class CWaveProfile : public CProfile<IWaveProfile>
{
public:
    HRESULT SetSampleRate(LONG rate) override { return Put(m_settings->sampleRate, rate); }
    HRESULT SetChannels(LONG channels) override { return Put(m_settings->channels, channels); }
    HRESULT SetBitsPerSample(LONG bits) override { return Put(m_settings->bitsPerSample, bits); }
};

// The rate control mode goes into the same field that the WMV profile uses for its video mode.
class CWmaProfile : public CProfile<IWmaProfile>
{
public:
    HRESULT SetRateControl(BSTR mode) override { return Put(m_settings->rateControl, mode); }
    HRESULT SetBitRate(LONG rate) override { return Put(m_settings->audioBitRate, rate); }
    HRESULT SetQuality(double) override { return S_OK; }
    HRESULT SetChannels(LONG channels) override { return Put(m_settings->channels, channels); }
    HRESULT SetSampleRate(LONG rate) override { return Put(m_settings->sampleRate, rate); }
};

class CWmvProfile : public CProfile<IWmvProfile>
{
public:
    // The count is ignored, and the call succeeds whatever it is.
    HRESULT SetVideoStreams(LONG) override { return S_OK; }
    HRESULT SetVideoRateControl(BSTR mode) override { return Put(m_settings->rateControl, mode); }
    HRESULT SetVideoBitRate(LONG rate) override { return Put(m_settings->videoBitRate, rate); }
    HRESULT SetWidth(LONG width) override { return Put(m_settings->width, width); }
    HRESULT SetHeight(LONG height) override { return Put(m_settings->height, height); }
    HRESULT SetFrameRate(double rate) override { return Put(m_settings->frameRate, rate); }
    // EncoderSettings gets one mode from this profile, the video one. Storing the audio mode as
    // well would overwrite it.
    HRESULT SetAudioRateControl(BSTR) override { return S_OK; }
    HRESULT SetQuality(double) override { return S_OK; }
    HRESULT SetChannels(LONG channels) override { return Put(m_settings->channels, channels); }
    HRESULT SetSampleRate(LONG rate) override { return Put(m_settings->sampleRate, rate); }
    HRESULT SetAudioBitRate(LONG rate) override { return Put(m_settings->audioBitRate, rate); }
};

// Gives the new profile its type name and family before the caller uses it. The caller receives
// ITranscoderProfile and queries the type's own interface from it to reach the setters.
template <class Profile>
HRESULT NewProfile(std::u16string_view type, ProfileFamily family, ITranscoderProfile** result)
{
    return NewObject<Profile, ITranscoderProfile>(result,
                                                  [&](Profile& profile)
                                                  {
                                                      profile.m_type = type;
                                                      profile.m_settings->family = family;
                                                  });
}
} // namespace

// Maps a type name to its class. The result is cleared first, so an unknown name leaves a null
// profile beside E_INVALIDARG.
HRESULT CreateProfile(BSTR type, ITranscoderProfile** profile)
{
    if (profile == nullptr)
    {
        return E_POINTER;
    }
    *profile = nullptr;
    if (SameName(type, kGenericProfile))
    {
        // The constant, not the caller's BSTR, becomes the type name that GetText reports. Name,
        // class and family must agree in each of these branches.
        return NewProfile<CGenericProfile>(kGenericProfile, ProfileFamily::Generic, profile);
    }
    if (SameName(type, kMp3Profile))
    {
        return NewProfile<CMp3Profile>(kMp3Profile, ProfileFamily::Mp3, profile);
    }
    if (SameName(type, kWaveProfile))
    {
        return NewProfile<CWaveProfile>(kWaveProfile, ProfileFamily::Wave, profile);
    }
    if (SameName(type, kWmaProfile))
    {
        return NewProfile<CWmaProfile>(kWmaProfile, ProfileFamily::Wma, profile);
    }
    if (SameName(type, kWmvProfile))
    {
        return NewProfile<CWmvProfile>(kWmvProfile, ProfileFamily::Wmv, profile);
    }
    return E_INVALIDARG;
}
} // namespace sablecode

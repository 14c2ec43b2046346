/*
 * Gathers what a media sync needs before its transfers start. FillTransferInfo copies settings
 * from the profile manager's device and application providers into the caller's block, builds the
 * adapter library paths from the program folder, and adds handles from the device link and the
 * thread manager. The thread manager sits in one process-wide binding behind g_loomworkLock:
 * GetLoomwork makes it, ExistingLoomwork only looks, UnloadLoomwork ends it. Pointers to that
 * binding, and the handles copied from it into a block, hold only until the unload.
 */
#include "app/settings/TransferMgt.h"

#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/settings/SettingsFolders.h"
#include "app/settings/SyncMgtLogger.h"
#include "outside/Loomwork/NLoomwork.h"
#include "platform/base/format.h"
#include "platform/module/pinned_library.h"

#include <memory>
#include <mutex>

namespace
{
std::mutex g_loomworkLock;
std::unique_ptr<LoomworkBinding> g_loomwork;

// N is deduced from the array, so the size passed on cannot disagree with the field.
template <std::size_t N>
bool PutText(WCHAR (&field)[N], const std::u16string& text)
{
    return platform::base::CopyWhole(field, N, text);
}

struct LongField
{
    const char16_t* key;
    std::int32_t TransferSessionInfo::*field;
};

// The keys are matched at run time, so odd spellings must stay as the settings have them; the
// compiler checks only the member beside each.
constexpr LongField kDeviceLongs[] = {
    {u"TranscodingFailtureStrategy", &TransferSessionInfo::TranscodingFailtureStrategy},
    {u"ResolutionWidth", &TransferSessionInfo::ResolutionWidth},
    {u"ResolutionHeight", &TransferSessionInfo::ResolutionHeight},
    {u"FPS", &TransferSessionInfo::FPS},
    {u"VideoBitRate", &TransferSessionInfo::VideoBitRate},
    {u"MaxSupportWidth", &TransferSessionInfo::MaxSupportWidth},
    {u"MaxSupportHeight", &TransferSessionInfo::MaxSupportHeight},
    {u"MaxSupportFPS", &TransferSessionInfo::MaxSupportFPS},
    {u"MaxSupportBitRate", &TransferSessionInfo::MaxSupportBitRate},
    {u"MaxSupportAudioBitRate", &TransferSessionInfo::MaxSupportAudioBitRate},
    {u"MaxSupportAudioSampleRate", &TransferSessionInfo::MaxSupportAudioSampleRate},
    {u"AspectRatio", &TransferSessionInfo::AspectRatio},
    {u"AudioBitRate", &TransferSessionInfo::AudioBitRate},
    {u"AudioSampleRate", &TransferSessionInfo::AudioSampleRate},
    {u"AudioChannels", &TransferSessionInfo::AudioChannels},
    {u"AudioEncodeTypeAndMode", &TransferSessionInfo::AudioEncodeTypeAndMode},
};

// Success means the module is loaded. llHandle stays 0 when the library lacks the create function,
// and UnloadLoomwork then skips the destroy call.
bool LoadLoomwork(LoomworkBinding& binding)
{
    if (binding.hModule == nullptr)
    {
        binding.hModule = platform::module::LoadLibrary(u"Loomwork.dll");
    }
    if (binding.hModule != nullptr && binding.llHandle == 0)
    {
        if (auto create = platform::module::GetProc<decltype(&NLoomwork_Create)>(
                binding.hModule, "NLoomwork_Create"))
        {
            binding.llHandle = create();
        }
    }
    return binding.hModule != nullptr;
}
} // namespace

HMODULE CTransferMgt::LoadTransferLibrary()
{
    // By name: the module layer looks in the program folder. Kept loaded
    // for the run: every sync opens a session on it, and reloading it per
    // sync costs the loader's relocations before the first copy.
    return platform::module::LoadPinnedLibrary(u"Ferrymix.dll");
}

bool CTransferMgt::FillTransferInfo(TransferSessionInfo* info, INT32 photoWidth, INT32 photoHeight)
{
    if (info == nullptr)
    {
        return false;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // Held until return, because both providers are read right down to the last setting.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* application =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Application);
    CConfigurationProvider* device =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Device);
    // Checked before the first write, so this failure leaves the block untouched.
    if (application == nullptr || device == nullptr)
    {
        SyncMgtError(u"pProfileMgt->GetCConfigurationProvider Failed!");
        return false;
    }
    info->PhotoLongSideLimit = photoWidth;
    info->PhotoShortSideLimit = photoHeight;
    bool whole = true;
    // A key without a value leaves the field as the caller had it and is no failure; only a text
    // that PutText refuses clears whole.
    const auto text =
        [&](WCHAR(&field)[FERRYMIX_PATH], CConfigurationProvider* provider, const WCHAR* key)
    {
        std::u16string value;
        if (provider->GetValue(key, &value))
        {
            // PutText stands before whole so that it still runs after an earlier failure; the
            // other way round, && would skip the copy.
            whole = PutText(field, value) && whole;
        }
    };
    text(info->VideoTranscodeingStrategy, device, u"VideoTranscodeingStrategy");
    text(info->MusicTranscodeingStrategy, device, u"MusicTranscodeingStrategy");
    text(info->PhotoTranscodeingStrategy, device, u"PhotoTranscodeingStrategy");
    const std::u16string program = ProgramFolderText();
    whole = PutText(info->wszTranscodePath, program + u"Mixqueue.dll") && whole;
    whole = PutText(info->wszDevicePath, program + u"Portprobe.dll") && whole;
    whole = PutText(info->wszPCTransferPath, program + u"Shuttlebay.dll") && whole;
    whole = PutText(info->wszWebAccessPath, program + u"Skyporter.dll") && whole;
    if (IDeviceMgtLink* devices = GetDeviceMgtLink())
    {
        info->llDeviceParameter =
            static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(devices->GetFacadeSession()));
    }
    // Takes g_loomworkLock while the profile lock is held, so nothing holding g_loomworkLock may
    // wait for the profile lock.
    if (LoomworkBinding* loomwork = GetLoomwork())
    {
        info->llThreadManagerModule =
            static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(loomwork->hModule));
        info->llThreadManager = loomwork->llHandle;
    }
    const std::u16string data = UserDataFolderText();
    // Without a data folder none of the three is written and the result is false; a refused copy
    // also skips those after it.
    whole = !data.empty() && PutText(info->wszTempFolder, JoinFolder(data, u"Temp")) &&
            PutText(info->wszThumbnailBaseFolder, data) &&
            PutText(info->wszMetadataBaseFolder, data) && whole;
    text(info->ITunesAudioFormat, application, u"ITunesAudioFormat");
    text(info->ITunesVideoFormat, application, u"ITunesVideoFormat");
    text(info->WMPAudioFormat, application, u"WMPAudioFormat");
    text(info->WMPVideoFormat, application, u"WMPVideoFormat");
    for (const LongField& entry : kDeviceLongs)
    {
        LONG value = 0;
        if (device->GetValue(entry.key, &value))
        {
            info->*entry.field = value;
        }
    }
    bool large = false;
    if (device->GetValue(u"IsSupportH263LargeRes", &large))
    {
        info->IsSupportH263LargeRes = large ? 1 : 0;
    }
    return whole;
}

LoomworkBinding* GetLoomwork()
{
    std::lock_guard guard(g_loomworkLock);
    if (!g_loomwork)
    {
        // Built aside and stored only once loaded, so a failed attempt leaves g_loomwork null and
        // the next call starts afresh.
        auto binding = std::make_unique<LoomworkBinding>();
        if (!LoadLoomwork(*binding))
        {
            return nullptr;
        }
        g_loomwork = std::move(binding);
    }
    return g_loomwork.get();
}

LoomworkBinding* ExistingLoomwork()
{
    std::lock_guard guard(g_loomworkLock);
    return g_loomwork.get();
}

void UnloadLoomwork(LoomworkBinding* binding)
{
    if (binding == nullptr)
    {
        return;
    }
    // Destroying comes before freeing, since the destroy function's code lives in the library.
    if (binding->llHandle != 0)
    {
        if (auto destroy = platform::module::GetProc<decltype(&NLoomwork_Destroy)>(
                binding->hModule, "NLoomwork_Destroy"))
        {
            destroy(binding->llHandle);
        }
    }
    if (binding->hModule != nullptr)
    {
        platform::module::FreeLibrary(binding->hModule);
    }
    binding->hModule = nullptr;
    binding->llHandle = 0;
    std::lock_guard guard(g_loomworkLock);
    // Deletes the shared binding, so the caller's pointer dangles from here; a later GetLoomwork
    // would load a new one.
    if (g_loomwork.get() == binding)
    {
        g_loomwork.reset();
    }
}

/*
 * Both lookups end in Provide, which runs under the registry's lock, as do the refresh and
 * teardown loops. The registry owns the providers and hands out plain pointers, so callers must
 * not delete them or keep using them after DestroyDataProviders.
 */
#include "app/settings/DataProvider.h"
#include "app/settings/DataProviders.h"
#include "app/settings/MailClientManager.h"
#include "app/settings/SyncMgtLogger.h"

#include <mutex>

// The providers of the process, one per media kind, made on first use.

namespace
{
struct Registry
{
    std::mutex lock;
    std::unique_ptr<CBaseDataProvider> photo, music, video, podcast;
};
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

template <class T>
CBaseDataProvider* Provide(std::unique_ptr<CBaseDataProvider>& slot)
{
    if (!slot)
    {
        // The slot is filled only once Init succeeds. A provider that fails is destroyed on
        // return, and the next request tries again with a new one.
        auto provider = std::make_unique<T>();
        if (!provider->Init())
        {
            return nullptr;
        }
        slot = std::move(provider);
    }
    return slot.get();
}
} // namespace

CBaseDataProvider* GetDataProvider(INT32 code)
{
    Registry& registry = TheRegistry();
    // One thread cannot lock a std::mutex twice, so a provider's Init or Refresh must not call
    // GetDataProvider.
    std::lock_guard guard(registry.lock);
    switch (code)
    {
    case 0:
        return Provide<CPhotoDataProvider>(registry.photo);
    case 1:
        return Provide<CMusicDataProvider>(registry.music);
    case 2:
        return Provide<CVideoDataProvider>(registry.video);
    case 5:
        return Provide<CPodCastDataProvider>(registry.podcast);
    default:
        return nullptr;
    }
}

CBaseDataProvider* GetDataProviderOfPage(INT32 pageIndex)
{
    // Page order differs from code order: page 0 gives code 1 (music), page 1 gives code 0
    // (photo), page 3 gives code 5 (podcast).
    static constexpr INT32 kCodes[] = {1, 0, 2, 5};
    return pageIndex >= 0 && pageIndex < 4 ? GetDataProvider(kCodes[pageIndex]) : nullptr;
}

void RefreshAllDataProviders()
{
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        for (auto* slot : {&registry.photo, &registry.music, &registry.video, &registry.podcast})
        {
            // Empty slots are passed over, so a refresh makes no provider.
            if (*slot && !(*slot)->Refresh())
            {
                SyncMgtError(u"CBaseDataProvider::Refresh failed for type %d",
                             static_cast<int>((*slot)->GetTypeId()));
            }
        }
    }
    RefreshMailClients();
}

void DestroyDataProviders()
{
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        for (auto* slot : {&registry.photo, &registry.music, &registry.video, &registry.podcast})
        {
            slot->reset();
        }
    }
    DestroyMailClients();
}

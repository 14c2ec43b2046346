#include "outside/Pagelatch/Pagelatch.h"

#include <atomic>

namespace
{
std::atomic<INT> g_nNextInstance{1};
} // namespace

CORVANA_EXPORT INT NThumbnailPlugin_Create(const WCHAR*)
{
    return g_nNextInstance++;
}

CORVANA_EXPORT void NThumbnailPlugin_Destroy(INT) {}

CORVANA_EXPORT BOOL NThumbnailPlugin_IsSupportFile(INT, INT, const WCHAR*)
{
    return FALSE;
}

CORVANA_EXPORT IStream* NThumbnailPlugin_GetThumbStream(INT, INT, const WCHAR*, INT, INT)
{
    return nullptr;
}

CORVANA_EXPORT INT NThumbnailPlugin_GetThumbFile(INT, INT, const WCHAR*, INT, INT, WCHAR* thumbPath)
{
    if (thumbPath != nullptr)
    {
        thumbPath[0] = 0;
    }
    return -1;
}

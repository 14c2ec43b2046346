/*
 * Keeps the registered host in one atomic pointer, null until set.
 */
#include "app/windows/frame/FeatureHost.h"

#include <atomic>

namespace
{
std::atomic<IFeatureHost*> g_host{nullptr};
} // namespace

void SetFeatureHost(IFeatureHost* host)
{
    g_host = host;
}

IFeatureHost* GetFeatureHost()
{
    return g_host;
}

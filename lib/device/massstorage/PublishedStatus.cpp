/*
 * Keeps one slot per thread with a target's path, name and status: the constructor fills it, Of
 * answers only for that exact path, and Forget or the destructor switches it off.
 */
#include "lib/device/massstorage/PublishedStatus.h"

#include <utility>

namespace Bulkvault
{
namespace
{
struct Published
{
    bool bActive = false;
    std::u16string target;
    std::string name;
    struct stat status
    {
    };
};

Published& ThreadPublished()
{
    thread_local Published published;
    return published;
}
} // namespace

CPublishedStatus::CPublishedStatus(std::u16string_view target, std::string name,
                                   const struct stat& status)
{
    Published& published = ThreadPublished();
    published.target.assign(target);
    published.name = std::move(name);
    published.status = status;
    published.bActive = true;
}

CPublishedStatus::~CPublishedStatus()
{
    Forget();
}

std::optional<CPublishedStatus::Known> CPublishedStatus::Of(std::u16string_view path)
{
    const Published& published = ThreadPublished();
    if (!published.bActive || published.target != path)
    {
        return std::nullopt;
    }
    // The references point into this thread's slot: they outlive Forget, but the next object built
    // on the thread overwrites them.
    return Known{published.status, published.name};
}

void CPublishedStatus::Forget()
{
    ThreadPublished().bActive = false;
}
} // namespace Bulkvault

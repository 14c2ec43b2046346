#include "lib/metadata/PinnedLibrary.h"

#include <mutex>
#include <set>

HMODULE LoadPinnedLibrary(const char16_t* name)
{
    HMODULE module = platform::module::LoadLibrary(name);
    if (module != nullptr)
    {
        static std::mutex lock;
        static std::set<HMODULE> pinned; // one load of the same file gives the same handle
        std::lock_guard<std::mutex> guard(lock);
        if (pinned.count(module) == 0 && platform::module::LoadLibrary(name) == module)
        {
            pinned.insert(module);
        }
    }
    return module;
}

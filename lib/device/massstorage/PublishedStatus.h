#pragma once

// What a copy's target is the moment the copy gave it its name. While the
// copy reports the file done, the reporting thread's looks at that very
// path (the answer handlers look at the new file two or three times) are
// answered from it instead of from the file system. It ends with the
// report, and at once when the thread changes anything through the view
// (creating, renaming, deleting, copying, writing), so a look after such a
// change asks the file system again. Another thread always asks the file
// system; a change made meanwhile by another thread or process is seen the
// same way a change right after the look would be: not at all.

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace Bulkvault
{
class CPublishedStatus
{
public:
    // `name`: the target's name in the file system's form.
    CPublishedStatus(std::u16string_view target, std::string name, const struct stat& status);
    ~CPublishedStatus();
    CPublishedStatus(const CPublishedStatus&) = delete;
    CPublishedStatus& operator=(const CPublishedStatus&) = delete;

    struct Known
    {
        const struct stat& status;
        const std::string& name;
    };
    // The status of `path` when the thread's report is of that path.
    static std::optional<Known> Of(std::u16string_view path);
    // The thread changes something: what was kept may be out of date.
    static void Forget();
};
} // namespace Bulkvault

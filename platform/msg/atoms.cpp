/*
 * Keeps one process-wide list of names under a mutex and turns an entry's position into a number
 * from 0xC000 up. Adding and registering both go through AddName, which folds the name, finds or
 * fills an entry and counts a reference; lookups search by the same folded key or index straight
 * from the number. "#n" names bypass the list, since the number is in the text. A registered
 * message is an entry marked permanent, which deletion leaves alone.
 */
#include "platform/msg/atoms.h"

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/msg/internal.h"
#include "platform/msg/messages.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace platform::msg
{
namespace
{
constexpr std::size_t kMaxAtomName = 255;
// 0x4000 entries, so the last one gets 0xFFFF, the highest number an ATOM can hold.
constexpr std::size_t kMaxStringAtoms = 0x10000 - MAXINTATOM;

struct AtomEntry
{
    // Spelled as in the add that filled the entry; later adds in another case match the key and
    // leave this as it is.
    std::u16string name;
    std::u16string key;
    int references = 0;
    bool permanent = false;
};

// Atom 0xC000 + i is entries[i]; freed entries keep their slot empty.
struct AtomTable
{
    std::mutex lock;
    std::vector<AtomEntry> entries;
};

AtomTable& TheAtomTable()
{
    // Allocated once and never destroyed, so code that runs during process exit can still use it.
    static AtomTable* table = new AtomTable;
    return *table;
}

std::u16string FoldKey(std::u16string_view name)
{
    return base::FoldCase(name);
}

// "#123" names the integer atom 123; a number outside 1 to 0xBFFF names
// none (atom 0). Anything else after "#" is an ordinary name.
bool ParseIntegerAtom(std::u16string_view name, ATOM& atom)
{
    if (name.size() < 2 || name[0] != u'#' ||
        !std::all_of(name.begin() + 1, name.end(),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    {
        return false;
    }
    unsigned value = 0;
    for (char16_t c : name.substr(1))
    {
        // Capping at 0xC000 on each digit keeps a long number from overflowing and wrapping back
        // into range: "#49151" gives 0xBFFF, while "#49152" and anything larger stop at the cap
        // and become 0.
        value = std::min<unsigned>(value * 10 + (c - u'0'), MAXINTATOM);
    }
    atom = value < MAXINTATOM ? static_cast<ATOM>(value) : 0;
    return true;
}

// The caller holds the lock and passes a folded key. Freed entries are skipped by their zero
// count; -1 means no match.
int FindLocked(AtomTable& table, const std::u16string& key)
{
    auto it = std::find_if(table.entries.begin(), table.entries.end(),
                           [&](const AtomEntry& e) { return e.references > 0 && e.key == key; });
    return it == table.entries.end() ? -1 : static_cast<int>(it - table.entries.begin());
}

ATOM AddName(LPCWSTR name, bool permanent)
{
    std::u16string_view view = name ? std::u16string_view(name) : std::u16string_view();
    if (view.empty() || view.size() > kMaxAtomName)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ATOM integer = 0;
    if (ParseIntegerAtom(view, integer))
    {
        if (integer == 0)
        {
            base::SetLastError(ERROR_INVALID_PARAMETER);
        }
        return integer;
    }
    AtomTable& table = TheAtomTable();
    std::lock_guard guard(table.lock);
    std::u16string key = FoldKey(view);
    int index = FindLocked(table, key);
    if (index < 0)
    {
        // Filling freed slots first keeps the list short, but a deleted atom's number may later
        // stand for another name.
        auto freeSlot = std::find_if(table.entries.begin(), table.entries.end(),
                                     [](const AtomEntry& e) { return e.references == 0; });
        if (freeSlot == table.entries.end())
        {
            if (table.entries.size() >= kMaxStringAtoms)
            {
                base::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return 0;
            }
            freeSlot = table.entries.emplace(table.entries.end());
        }
        *freeSlot = AtomEntry{std::u16string(view), std::move(key), 0, false};
        index = static_cast<int>(freeSlot - table.entries.begin());
    }
    AtomEntry& entry = table.entries[static_cast<std::size_t>(index)];
    ++entry.references;
    // Permanence only gets added: registering a name that was a plain atom pins it, and a plain
    // add afterwards does not unpin it.
    entry.permanent = entry.permanent || permanent;
    return static_cast<ATOM>(MAXINTATOM + index);
}
} // namespace

ATOM GlobalAddAtomW(LPCWSTR name)
{
    return AddName(name, false);
}

ATOM GlobalFindAtomW(LPCWSTR name)
{
    std::u16string_view view = name ? std::u16string_view(name) : std::u16string_view();
    ATOM integer = 0;
    if (ParseIntegerAtom(view, integer))
    {
        return integer;
    }
    AtomTable& table = TheAtomTable();
    std::lock_guard guard(table.lock);
    int index = FindLocked(table, FoldKey(view));
    if (index < 0)
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return static_cast<ATOM>(MAXINTATOM + index);
}

ATOM GlobalDeleteAtom(ATOM atom)
{
    if (atom < MAXINTATOM)
    {
        return 0;
    }
    AtomTable& table = TheAtomTable();
    std::lock_guard guard(table.lock);
    std::size_t index = atom - MAXINTATOM;
    if (index < table.entries.size())
    {
        AtomEntry& entry = table.entries[index];
        // The tests run left to right, so the count drops only for a live entry that is not
        // permanent.
        if (entry.references > 0 && !entry.permanent && --entry.references == 0)
        {
            // Emptied in place, not erased: erasing would shift later entries and change the
            // numbers already handed out for them.
            entry = AtomEntry{};
        }
    }
    return 0;
}

UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0)
    {
        return 0;
    }
    std::u16string name;
    if (atom != 0 && atom < MAXINTATOM)
    {
        name = u"#" + base::Utf8ToUtf16(std::to_string(atom));
    }
    else
    {
        AtomTable& table = TheAtomTable();
        std::lock_guard guard(table.lock);
        std::size_t index = atom - MAXINTATOM;
        // Atom 0 also takes this branch and must be refused before the index, which is meaningless
        // for it, is used.
        if (atom == 0 || index >= table.entries.size() || table.entries[index].references == 0)
        {
            base::SetLastError(ERROR_INVALID_HANDLE);
            buffer[0] = 0;
            return 0;
        }
        name = table.entries[index].name;
    }
    // One place is kept for the terminator: "Hello" with size 4 copies "Hel" and returns 3.
    std::size_t count = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size) - 1);
    std::copy_n(name.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<UINT>(count);
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    std::u16string_view view = name ? std::u16string_view(name) : std::u16string_view();
    if (!view.empty() && view[0] == u'#')
    {
        // Integer names would give numbers below the registered range.
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT message = AddName(name, true);
    if (message != 0)
    {
        // A process that registers a name listens for it from the other
        // processes of the session too.
        detail::ListenOnSessionBus();
    }
    return message;
}

namespace detail
{
std::optional<std::u16string> RegisteredMessageName(UINT message)
{
    // Checked before the subtraction, which would wrap for numbers below 0xC000.
    if (message < MAXINTATOM || message > 0xFFFF)
    {
        return std::nullopt;
    }
    AtomTable& table = TheAtomTable();
    std::lock_guard guard(table.lock);
    const std::size_t index = message - MAXINTATOM;
    if (index >= table.entries.size() || !table.entries[index].permanent)
    {
        return std::nullopt;
    }
    return table.entries[index].name;
}

UINT FindRegisteredMessage(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxAtomName)
    {
        return 0;
    }
    AtomTable& table = TheAtomTable();
    std::lock_guard guard(table.lock);
    const int index = FindLocked(table, FoldKey(name));
    // A plain atom of the same name gives 0 until the name is registered.
    return index >= 0 && table.entries[static_cast<std::size_t>(index)].permanent
               ? MAXINTATOM + static_cast<UINT>(index)
               : 0;
}
} // namespace detail
} // namespace platform::msg

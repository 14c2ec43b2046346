/*
 * Turns the portal's contact and group records into separately allocated structures with raw
 * pointers, and frees them again. The Make functions build one entry each and set the out pointer
 * only on success, undoing partial work otherwise. FreeGroupEntries and FreeContactList take apart
 * arrays of such entries, so a pointer added to an entry has to be handled in its Make function's
 * failure path and in the matching free function.
 */
#include "lib/agentclients/portal/ExportCopies.h"

#include "platform/base/text.h"

#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace Pixpost
{
// Empty text still yields a buffer, holding just the terminator. The caller owns it and must free
// it with delete[].
int CopyTextToBuffer(const std::u16string& text, WCHAR** out)
{
    *out = nullptr;
    WCHAR* buffer = new (std::nothrow) WCHAR[text.size() + 1]();
    if (!buffer)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    // The extra unit is the terminator. The byte count uses WCHAR, so this relies on WCHAR being
    // as wide as char16_t.
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *out = buffer;
    return PIXPOST_OK;
}

int FreeGroupEntries(std::int32_t* count, PixpostGroupEntry*** entries)
{
    // A zero count succeeds without looking at the array; any other count needs one.
    if (*count == 0)
    {
        return PIXPOST_OK;
    }
    if (!*entries)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    for (std::int32_t i = 0; i < *count; ++i)
    {
        // A reference to the slot, so that it can be cleared after the delete. Null slots are
        // passed over, which lets a partly filled array be freed too.
        PixpostGroupEntry*& entry = (*entries)[i];
        if (!entry)
        {
            continue;
        }
        for (WCHAR** text : {&entry->key, &entry->displayName, &entry->type, &entry->name})
        {
            delete[] * text;
            *text = nullptr;
        }
        delete entry;
        entry = nullptr;
    }
    delete[] * entries;
    *entries = nullptr;
    return PIXPOST_OK;
}

// Frees from the inside out: the numbers, their array, the contact, then the list's array. The
// list structure itself stays with the caller and is left empty.
int FreeContactList(PixpostContactList* list)
{
    for (std::int32_t i = 0; list->entries && i < list->count; ++i)
    {
        PixpostContactEntry*& contact = list->entries[i];
        if (!contact)
        {
            continue;
        }
        if (contact->numberCount >= 0 && contact->numbers)
        {
            for (std::int32_t n = 0; n < contact->numberCount; ++n)
            {
                delete contact->numbers[n];
            }
            delete[] contact->numbers;
        }
        contact->numberCount = 0;
        contact->numbers = nullptr;
        delete contact;
        contact = nullptr;
    }
    if (list->count > 0)
    {
        delete[] list->entries;
    }
    list->count = 0;
    list->entries = nullptr;
    return PIXPOST_OK;
}

bool IsExistingFile(const std::u16string& path)
{
    struct stat info
    {
    };
    // Anything that exists and is not a directory counts. stat follows symbolic links, so a link
    // is judged by its target.
    return !path.empty() && stat(platform::base::Utf16ToUtf8(path).c_str(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

bool CopyToField(const std::u16string& text, WCHAR* field, std::size_t capacity)
{
    // capacity includes the terminator: a 64-unit field takes up to 63 units, and a text of 64 is
    // refused with the field untouched instead of being cut short.
    if (text.size() >= capacity)
    {
        return false;
    }
    std::memcpy(field, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return true;
}

int MakeContactEntry(const PixpostContact& contact, PixpostContactEntry** out)
{
    *out = nullptr;
    std::unique_ptr<PixpostContactEntry> entry(new (std::nothrow) PixpostContactEntry());
    if (!entry)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    entry->size = 2624;
    entry->wordA = contact.wordA;
    entry->wordB = contact.wordB;
    entry->id = contact.id;
    const std::pair<const std::u16string*, WCHAR*> texts[] = {
        {&contact.text1, entry->text1},
        {&contact.firstName, entry->firstName},
        {&contact.lastName, entry->lastName},
        {&contact.displayName, entry->displayName},
        {&contact.text5, entry->text5}};
    // Done before any number is allocated, so a text that is too long can return at once and leave
    // the cleanup to the unique_ptr.
    for (const auto& [text, field] : texts)
    {
        if (!CopyToField(*text, field, PIXPOST_CONTACT_TEXT))
        {
            return PIXPOST_E_BAD_ARGUMENT;
        }
    }
    const std::size_t count = contact.numbers.size();
    if (count > 0)
    {
        // Zeroed so that the cleanup below can delete each slot, filled or not.
        entry->numbers = new (std::nothrow) PixpostNumberEntry*[count]();
        if (!entry->numbers)
        {
            return PIXPOST_E_OUT_OF_MEMORY;
        }
        entry->numberCount = static_cast<std::int32_t>(count);
    }
    int result = PIXPOST_OK;
    for (std::size_t i = 0; i < count && result == PIXPOST_OK; ++i)
    {
        const PixpostPhoneNumber& number = contact.numbers[i];
        auto* made = new (std::nothrow) PixpostNumberEntry();
        if (!made)
        {
            result = PIXPOST_E_OUT_OF_MEMORY;
            break;
        }
        // Stored before its texts are copied, so a failed copy still leaves it where the cleanup
        // finds it.
        entry->numbers[i] = made;
        made->type = number.type;
        made->index = number.index;
        if (!CopyToField(number.value, made->value, 64) ||
            !CopyToField(number.subType, made->subType, 64))
        {
            result = PIXPOST_E_BAD_ARGUMENT;
        }
    }
    // The entry holds its numbers through raw pointers, so they are deleted by hand before the
    // unique_ptr drops the entry.
    if (result != PIXPOST_OK)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            delete entry->numbers[i];
        }
        delete[] entry->numbers;
        return result;
    }
    *out = entry.release();
    return PIXPOST_OK;
}

int MakeGroupEntry(const PixpostContactGroup& group, PixpostGroupEntry** out)
{
    *out = nullptr;
    auto* entry = new (std::nothrow) PixpostGroupEntry();
    if (!entry)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    entry->size = 32;
    entry->index = group.index;
    entry->parentIndex = group.parentIndex;
    entry->kind = group.kind;
    const std::pair<const std::u16string*, WCHAR**> texts[] = {
        {&group.key, &entry->key},
        {&group.displayName, &entry->displayName},
        {&group.type, &entry->type},
        {&group.name, &entry->name}};
    for (const auto& [text, field] : texts)
    {
        // If the third text fails, the first two buffers are freed and the other two pointers are
        // null, which delete[] accepts.
        if (const int result = CopyTextToBuffer(*text, field); result != PIXPOST_OK)
        {
            for (const auto& [unused, made] : texts)
            {
                delete[] * made;
            }
            delete entry;
            return result;
        }
    }
    *out = entry;
    return PIXPOST_OK;
}
} // namespace Pixpost

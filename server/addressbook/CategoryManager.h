#pragma once

// The MAPI kind's categories, its contact groups: the category list kept
// as the later Outlook versions keep theirs (a "categories" document of
// "category" elements with name, color, guid and lastTimeUsed), in a file
// of the address-book source's own folder, and filled with the contacts
// that carry each category. A category that contacts carry but the list
// lacks (written by another program) is a group too.
//
// Guarantees: a category's GUID comes from its stored "guid" or, for a
// category without one, from its name (case folded), never made afresh by
// a load, so a sync sees the same group in every session; an automatic
// colour is one no category uses; every change is written (temporary file
// and rename) before the list changes, and a failed write is reported and
// leaves the list as it was; a list file that does not parse is logged and
// never written over (changes are then refused). Not locked: one address
// book's manager is used by one thread at a time.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct CategoryInfo
{
    LONG lColor = 0;
    std::u16string bstrName;
    std::u16string bstrGUID;
    std::vector<std::u16string> vecContactEntryIDs;
    SYSTEMTIME stLastTimeUsed{};
    bool stored = false; // in the list file (else only carried by contacts)
};

class CCategoryManager
{
public:
    explicit CCategoryManager(std::filesystem::path listFile) : m_file(std::move(listFile)) {}

    // Reads the list file (a missing one is an empty list); false when it
    // does not parse, after which the manager refuses changes.
    bool Init();

    CategoryInfo* FindCategoryByGuid(std::u16string_view guid);
    CategoryInfo* FindCategoryByName(std::u16string_view name);
    // Files the contact under the named category (one found only in contacts
    // is added to the list in memory).
    void AddCategoryMember(std::u16string_view name, const std::u16string& entryId);
    bool MoveFirstCategory();
    CategoryInfo* GetNextCategory();

    // The category of that name: the existing one, or a new one stored in
    // the list; null when it could not be stored.
    CategoryInfo* AddCategory(std::u16string_view name, bool autoColour);
    [[nodiscard]] bool UpdateCategory(std::u16string_view guid, std::u16string_view newName);
    [[nodiscard]] bool DeleteCategory(std::u16string_view guid);

    // The GUID text of a category name: stable for the name, in registry form.
    static std::u16string GuidOfName(std::u16string_view name);

private:
    // Writes the stored categories; false (logged) on failure.
    [[nodiscard]] bool Save(const std::vector<std::unique_ptr<CategoryInfo>>& list);
    void LogCategory(const CategoryInfo& info);

    std::filesystem::path m_file;
    std::vector<std::unique_ptr<CategoryInfo>> m_vecCategories;
    std::size_t m_nCategoryIndex = 0;
    bool m_readOnly = false;
};

/*
 * Keeps a list of named, coloured categories in memory and mirrors the stored ones to an XML file.
 * Init fills the list and must run before any change, since Save rewrites the whole file from
 * memory. AddCategoryMember then files contact ids, adding entries that Save skips because stored
 * is false. The methods that add, rename or delete alter the list first, write it where a stored
 * entry is concerned, and undo the alteration when the write fails. Entries are held by
 * unique_ptr, so pointers handed out survive growth of the vector and last until the entry is
 * deleted.
 */
#include "server/addressbook/CategoryManager.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"
#include "server/addressbook/RolodeckCommon.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tinyxml2.h>

using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;

namespace
{
// Written for a category whose stLastTimeUsed has year 0. It has the usual 23 characters, so
// ParseCategoryTime reads it back as year 1601 and the next Save writes the same text.
constexpr char kNever[] = "1601-01-01T00:00:00.000";

std::string FormatCategoryTime(const SYSTEMTIME& st)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

// Reads fixed positions, so it takes just the layout FormatCategoryTime writes:
// 2024-03-05T14:07:09.250 gives 2024 from position 0, 3 from position 5 and 250 from position 20.
// A null or shorter text leaves st as it was, which for a new CategoryInfo is all zero.
void ParseCategoryTime(const char* value, SYSTEMTIME* st)
{
    if (!value || std::strlen(value) < 23)
    {
        return;
    }
    auto num = [&](int pos, int count)
    {
        int v = 0;
        // A character that is not a digit counts as 0 but still takes a place: 1x gives 10.
        for (int i = pos; i < pos + count; ++i)
            v = v * 10 + (value[i] >= '0' && value[i] <= '9' ? value[i] - '0' : 0);
        return static_cast<WORD>(v);
    };
    st->wYear = num(0, 4);
    st->wMonth = num(5, 2);
    st->wDay = num(8, 2);
    st->wHour = num(11, 2);
    st->wMinute = num(14, 2);
    st->wSecond = num(17, 2);
    st->wMilliseconds = num(20, 3);
}

// 64-bit FNV-1a with the seed as a parameter, so that one text can give two different hashes. The
// multiplication wraps modulo 2^64, which unsigned arithmetic defines.
std::uint64_t Fnv1a(std::string_view text, std::uint64_t seed)
{
    std::uint64_t hash = seed;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
} // namespace

// Hashes the upper-cased name, so Work and WORK give the same GUID. Changing the folding, the
// seeds or the byte layout would give a new identity to categories without a stored guid.
std::u16string CCategoryManager::GuidOfName(std::u16string_view name)
{
    const std::string folded = Utf16ToUtf8(platform::base::ToUpper(name));
    const std::uint64_t high = Fnv1a(folded, 0xCBF29CE484222325ull);
    const std::uint64_t low = Fnv1a(folded, 0x84222325CBF29CE4ull ^ high);
    GUID guid{};
    guid.Data1 = static_cast<std::uint32_t>(high >> 32);
    guid.Data2 = static_cast<std::uint16_t>(high >> 16);
    // Version 8 (custom) and the RFC variant, so it never passes for a random one.
    guid.Data3 = static_cast<std::uint16_t>((high & 0x0FFF) | 0x8000);
    for (int i = 0; i < 8; ++i)
    {
        guid.Data4[i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF.
    guid.Data4[0] = static_cast<unsigned char>((guid.Data4[0] & 0x3F) | 0x80);
    return platform::base::GuidToString(guid);
}

void CCategoryManager::LogCategory(const CategoryInfo& info)
{
    RolodeckLog(u"name=%s, color=%d, GUID=%s", info.bstrName.c_str(), info.lColor,
                info.bstrGUID.c_str());
}

bool CCategoryManager::Init()
{
    RolodeckLog(u"COL2007CategoryManager::Init");
    std::optional<std::string> text = platform::fs::ReadFileContent(m_file);
    if (!text)
    {
        return true; // no list yet
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(text->data(), text->size()) != tinyxml2::XML_SUCCESS ||
        !document.RootElement())
    {
        RolodeckLog(u"COL2007CategoryManager::Init, %s does not parse; it is left as it is",
                    platform::fs::WideFromPath(m_file).c_str());
        // Save tests this flag before it writes, which keeps the file from being replaced by a
        // list that was never loaded from it.
        m_readOnly = true;
        return false;
    }
    for (const tinyxml2::XMLElement* element = document.RootElement()->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        auto info = std::make_unique<CategoryInfo>();
        if (const char* name = element->Attribute("name"))
            info->bstrName = Utf8ToUtf16(name);
        if (const char* color = element->Attribute("color"))
            info->lColor = std::atoi(color);
        if (const char* guid = element->Attribute("guid"))
            info->bstrGUID = Utf8ToUtf16(guid);
        ParseCategoryTime(element->Attribute("lastTimeUsed"), &info->stLastTimeUsed);
        if (info->bstrName.empty())
        {
            continue;
        }
        if (info->bstrGUID.empty())
        {
            info->bstrGUID = GuidOfName(info->bstrName);
        }
        info->stored = true;
        LogCategory(*info);
        m_vecCategories.push_back(std::move(info));
    }
    return true;
}

CategoryInfo* CCategoryManager::FindCategoryByGuid(std::u16string_view guid)
{
    for (auto& info : m_vecCategories)
    {
        if (platform::base::EqualsNoCase(info->bstrGUID, guid))
        {
            return info.get();
        }
    }
    return nullptr;
}

CategoryInfo* CCategoryManager::FindCategoryByName(std::u16string_view name)
{
    for (auto& info : m_vecCategories)
    {
        if (platform::base::EqualsNoCase(info->bstrName, name))
        {
            return info.get();
        }
    }
    return nullptr;
}

// The name is matched ignoring case, so the spelling seen first is kept. A new entry has colour 0
// and stays unstored, and nothing is written. The same id filed twice is listed twice.
void CCategoryManager::AddCategoryMember(std::u16string_view name, const std::u16string& entryId)
{
    if (name.empty() || entryId.empty())
    {
        return;
    }
    CategoryInfo* info = FindCategoryByName(name);
    if (!info)
    {
        auto added = std::make_unique<CategoryInfo>();
        added->bstrName = std::u16string(name);
        added->bstrGUID = GuidOfName(name);
        info = added.get();
        m_vecCategories.push_back(std::move(added));
    }
    info->vecContactEntryIDs.push_back(entryId);
}

bool CCategoryManager::MoveFirstCategory()
{
    if (m_vecCategories.empty())
    {
        return false;
    }
    m_nCategoryIndex = 0;
    return true;
}

// The cursor moves on with each call and rests at the end, where calls return null until
// MoveFirstCategory sets it back or a category is added.
CategoryInfo* CCategoryManager::GetNextCategory()
{
    if (m_nCategoryIndex >= m_vecCategories.size())
    {
        return nullptr;
    }
    return m_vecCategories[m_nCategoryIndex++].get();
}

bool CCategoryManager::Save(const std::vector<std::unique_ptr<CategoryInfo>>& list)
{
    if (m_readOnly)
    {
        RolodeckLog(
            u"COL2007CategoryManager::SaveCategoryXml refused: the list file does not parse");
        return false;
    }
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\""));
    tinyxml2::XMLElement* root = document.NewElement("categories");
    root->SetAttribute("default", "");
    root->SetAttribute("lastSavedSession", "0");
    root->SetAttribute("lastSavedTime",
                       FormatCategoryTime(platform::base::GetSystemTime()).c_str());
    root->SetAttribute("xmlns", "CategoryList.xsd");
    document.InsertEndChild(root);
    for (const auto& info : list)
    {
        // Groups that only contacts carry stay out of the file until AddCategory or UpdateCategory
        // sets this flag.
        if (!info->stored)
        {
            continue;
        }
        tinyxml2::XMLElement* element = document.NewElement("category");
        element->SetAttribute("name", Utf16ToUtf8(info->bstrName).c_str());
        element->SetAttribute("color", info->lColor);
        element->SetAttribute("keyboardShortcut", "0");
        element->SetAttribute("usageCount", "0");
        element->SetAttribute("lastTimeUsed", info->stLastTimeUsed.wYear
                                                  ? FormatCategoryTime(info->stLastTimeUsed).c_str()
                                                  : kNever);
        element->SetAttribute("guid", Utf16ToUtf8(info->bstrGUID).c_str());
        root->InsertEndChild(element);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    platform::fs::EnsureFolderTree(m_file.parent_path());
    // CStrSize counts the terminating null, so one is taken off to keep it out of the file.
    if (!platform::fs::WriteFileAtomically(
            m_file, std::string_view(printer.CStr(), printer.CStrSize() - 1)))
    {
        RolodeckLog(u"COL2007CategoryManager::SaveCategoryXml failed: %s",
                    platform::fs::WideFromPath(m_file).c_str());
        return false;
    }
    return true;
}

// An entry already known by that name, ignoring case, comes back with its colour and GUID
// unchanged, even when autoColour is set.
CategoryInfo* CCategoryManager::AddCategory(std::u16string_view name, bool autoColour)
{
    if (name.empty())
    {
        return nullptr;
    }
    RolodeckLog(u"CCategoriesManager::AddCategory, %s", std::u16string(name).c_str());
    if (CategoryInfo* existing = FindCategoryByName(name))
    {
        if (existing->stored)
        {
            return existing;
        }
        // Carried by contacts until now: it joins the stored list as it is.
        existing->stored = true;
        if (!Save(m_vecCategories))
        {
            existing->stored = false;
            return nullptr;
        }
        return existing;
    }
    auto info = std::make_unique<CategoryInfo>();
    info->bstrName = std::u16string(name);
    info->bstrGUID = GuidOfName(name);
    info->stLastTimeUsed = platform::base::GetSystemTime();
    info->stored = true;
    if (autoColour)
    {
        // Finds the lowest free colour from 0 up: with 0, 1 and 3 in use the new category gets 2.
        // Unstored categories count as well.
        std::set<LONG> used;
        for (const auto& other : m_vecCategories)
        {
            used.insert(other->lColor);
        }
        while (used.count(info->lColor))
        {
            ++info->lColor;
        }
    }
    m_vecCategories.push_back(std::move(info));
    if (!Save(m_vecCategories))
    {
        m_vecCategories.pop_back();
        return nullptr;
    }
    return m_vecCategories.back().get();
}

// The GUID stays as it was, so a renamed category remains the same group, though GuidOfName of the
// new name would give another value. Renaming one that only contacts carried also makes it stored.
bool CCategoryManager::UpdateCategory(std::u16string_view guid, std::u16string_view newName)
{
    CategoryInfo* info = FindCategoryByGuid(guid);
    if (!info || newName.empty())
    {
        return false;
    }
    const CategoryInfo old = *info;
    info->bstrName = std::u16string(newName);
    info->stLastTimeUsed = platform::base::GetSystemTime();
    info->stored = true;
    if (!Save(m_vecCategories))
    {
        *info = old;
        return false;
    }
    return true;
}

bool CCategoryManager::DeleteCategory(std::u16string_view guid)
{
    auto found = std::find_if(m_vecCategories.begin(), m_vecCategories.end(),
                              [&](const auto& info)
                              { return platform::base::EqualsNoCase(info->bstrGUID, guid); });
    if (found == m_vecCategories.end())
    {
        return false;
    }
    // Taken out before Save, which writes what the list holds, yet kept alive so that a failure
    // can put the same object back in its old place.
    std::unique_ptr<CategoryInfo> removed = std::move(*found);
    const std::size_t index = static_cast<std::size_t>(found - m_vecCategories.begin());
    m_vecCategories.erase(found);
    if (removed->stored && !Save(m_vecCategories))
    {
        m_vecCategories.insert(m_vecCategories.begin() + static_cast<std::ptrdiff_t>(index),
                               std::move(removed));
        return false;
    }
    // Keeps a running walk on the same next entry: with the cursor at 3 and entry 1 deleted, the
    // old entry 3 is now at 2.
    if (m_nCategoryIndex > index)
    {
        --m_nCategoryIndex;
    }
    return true;
}

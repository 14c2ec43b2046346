// The bridge between a category and a playlist plug-in: loading the
// plug-in on the root, one sub-category per plug-in collection with its
// items as file children, and the edits carried to the plug-in.

#include "lib/categories/Category.h"
#include "lib/categories/ComFileSys.h"
#include "lib/categories/PluginLibrary.h"
#include "lib/categories/PluginRecords.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <algorithm>

namespace
{
constexpr int kPlaylistFlagBits = 3; // collection properties 3.. clear state bits 0..

std::u16string_view TextIn(const std::u16string& buffer)
{
    return std::u16string_view(buffer.c_str(), platform::base::WideLength(buffer.c_str()));
}

// Clears state bit p - 3 for each property p that fails or begins with "0".
void ClearFlagsFromProperties(CPluginLibrary& plugin, CCategory& category, UINT64 collection,
                              int last)
{
    std::u16string value(MAX_PATH, u'\0');
    for (int property = kPlaylistFlagBits; property <= last; ++property)
    {
        value[0] = 0;
        const auto answer = PLUGIN_CALL(plugin, GetCollectionProperty, plugin.Instance(),
                                        collection, property, value.data());
        if (answer.value_or(E_FAIL) != 0 || value[0] == u'0')
        {
            category.SetOperateState(property - kPlaylistFlagBits, false);
        }
    }
}
} // namespace

CPluginLibrary* CCategory::HostPlugin() const
{
    const CCategory* pHost = m_pParent == nullptr ? this : GetParentCategory();
    if (pHost == nullptr || pHost->m_pPlugin == nullptr || !pHost->m_pPlugin->IsLoaded())
    {
        return nullptr;
    }
    return pHost->m_pPlugin.get();
}

bool CCategory::TakePluginFault()
{
    return m_pPlugin != nullptr && m_pPlugin->TakeFault();
}

bool CCategory::LoadPlugin(std::u16string_view library, std::u16string_view name)
{
    UnloadPlugin();
    m_szPluginPath = CPluginLibrary::PathInProgramFolder(library);
    m_pPlugin = CPluginLibrary::Load(library);
    if (m_pPlugin == nullptr)
    {
        return false;
    }
    m_szPluginPath = m_pPlugin->Path();
    CPluginLibrary& plugin = *m_pPlugin;
    if (!PLUGIN_EXPORTS(plugin, Create))
    {
        UnloadPlugin();
        return false;
    }
    INT32 length = m_nIDMaxLength;
    const auto lengthAnswer = PLUGIN_CALL(plugin, GetIDMaxLength, &length);
    if (lengthAnswer)
    {
        m_nIDMaxLength = *lengthAnswer != 0 || length < static_cast<INT32>(MAX_PATH)
                             ? static_cast<int>(MAX_PATH)
                             : length;
    }
    const std::u16string filter = ExtensionFilter(m_szExtensions, 1039);
    const UINT64 instance = PLUGIN_CALL(plugin, Create, 0, 0, 0, filter.c_str()).value_or(0);
    if (instance == 0)
    {
        UnloadPlugin();
        return false;
    }
    plugin.SetInstance(instance);
    auto setText = [&](INT32 id, const std::u16string& text)
    { PLUGIN_CALL(plugin, SetParam, instance, id, static_cast<const void*>(text.c_str())); };
    auto setValue = [&](INT32 id, const void* value)
    { PLUGIN_CALL(plugin, SetParam, instance, id, value); };
    if (!name.empty())
    {
        setText(0, std::u16string(name));
    }
    setValue(3, static_cast<const void*>(GetView()));
    setText(2, m_szPlaylistExt);
    if (platform::base::EqualsNoCase(m_szPlaylistExt, u".pla"))
    {
        const DWORD flags = DevicePlaylistFlags(name);
        setValue(4, &flags);
    }
    const BYTE param11 = m_bParam11 ? 1 : 0;
    if (m_bParam11)
    {
        setValue(11, &param11);
    }
    if (!m_szParam6.empty())
    {
        setText(6, m_szParam6);
    }
    if (!m_szParam7.empty())
    {
        setText(7, m_szParam7);
    }
    for (const std::u16string& extension : m_szExtensions)
    {
        if (extension.empty())
        {
            break;
        }
        setText(1, extension);
    }
    const BYTE autoSave = m_bAutoSave ? 1 : 0;
    setValue(12, &autoSave);
    if (!plugin.IsLoaded())
    {
        return false;
    }
    if (!name.empty())
    {
        m_szPluginName = name;
    }
    return true;
}

void CCategory::UnloadPlugin()
{
    if (m_pParent != nullptr || m_pPlugin == nullptr)
    {
        return;
    }
    m_pPlugin->Unload();
    m_pPlugin.reset();
    m_szPluginName.clear();
}

CCategory* CCategory::FindExternCollection(std::u16string_view name) const
{
    for (std::size_t i = m_ppCategories.size(); i-- > 0;)
    {
        if (m_ppCategories[i]->IsExternCollection() &&
            platform::base::EqualsNoCase(m_ppCategories[i]->GetLabel(), name))
        {
            return m_ppCategories[i];
        }
    }
    return nullptr;
}

bool CCategory::AddExternPlaylist(std::u16string_view library, std::u16string_view name)
{
    if (!LoadPlugin(library, name))
    {
        return false;
    }
    CPluginLibrary& plugin = *m_pPlugin;
    if (!PLUGIN_EXPORTS(plugin, GetCollectionCount) ||
        !PLUGIN_EXPORTS(plugin, GetCollectionIDByIndex) ||
        !PLUGIN_EXPORTS(plugin, GetCollectionProperty) || !PLUGIN_EXPORTS(plugin, GetMediaCount) ||
        !PLUGIN_EXPORTS(plugin, GetMediaPropertyByIndex))
    {
        return false;
    }
    const bool isReelport = platform::base::EqualsNoCase(library, u"Reelport.dll");
    const UINT64 instance = plugin.Instance();
    std::u16string a(
        std::max<std::size_t>(780, static_cast<std::size_t>(m_nIDMaxLength) + MAX_PATH), u'\0');
    std::u16string b(MAX_PATH, u'\0');
    std::u16string c(MAX_PATH, u'\0');
    auto collectionText = [&](UINT64 id, INT32 property, std::u16string& out)
    {
        out[0] = 0;
        return PLUGIN_CALL(plugin, GetCollectionProperty, instance, id, property, out.data())
                   .value_or(E_FAIL) == 0;
    };
    const int count = PLUGIN_CALL(plugin, GetCollectionCount, instance).value_or(0);
    std::vector<CCategory*> filled;
    for (int index = 0; index < count && plugin.IsLoaded(); ++index)
    {
        const UINT64 id = PLUGIN_CALL(plugin, GetCollectionIDByIndex, instance, index).value_or(0);
        if (id == 0)
        {
            continue;
        }
        collectionText(id, 0, a);
        const std::u16string collectionName(TextIn(a));
        if (!collectionText(id, 2, b))
        {
            b[0] = 0;
        }
        if (!collectionText(id, 1, c))
        {
            platform::base::CopyToBuffer(c.data(), MAX_PATH, m_szPluginName);
        }
        const std::u16string kind(TextIn(b));
        const std::u16string collectionPath(TextIn(c));
        FileItemInfo record;
        record.strName = collectionName;
        if (!collectionPath.empty() && isReelport)
        {
            std::u16string resolved;
            record.strPath =
                GetView() != nullptr && GetView()->GetIDByPath(collectionPath, resolved, false)
                    ? resolved
                    : collectionPath;
        }
        // Read again (a forced reload), a collection of that name is
        // refilled rather than given a second copy of its items; two
        // collections of one name in the plug-in are shown as two.
        CCategory* pCollection = FindExternCollection(collectionName);
        if (pCollection != nullptr &&
            std::find(filled.begin(), filled.end(), pCollection) == filled.end())
        {
            pCollection->ClearChildren();
        }
        else
        {
            pCollection = AddSubCategory(record, true) ? m_ppCategories.back() : nullptr;
        }
        if (pCollection == nullptr)
        {
            continue;
        }
        filled.push_back(pCollection);
        const std::u16string joined = JoinPluginName(m_szPluginPath, collectionName);
        if (pCollection->GetPath().empty())
        {
            pCollection->SetPath(joined);
        }
        const int items = PLUGIN_CALL(plugin, GetMediaCount, instance, id).value_or(0);
        for (int item = 0; item < items && plugin.IsLoaded(); ++item)
        {
            PluginMediaRecord media;
            if (!ReadPluginMedia(plugin, id, item, true, a, media))
            {
                continue;
            }
            if (PLUGIN_EXPORTS(plugin, IsItemExist) &&
                !PLUGIN_CALL(plugin, IsItemExist, instance, media.record.strPath.c_str())
                     .value_or(FALSE))
            {
                continue;
            }
            if (!pCollection->AddFile(&media.record, nullptr))
            {
                continue;
            }
            CFileNode* pFile = pCollection->GetFileArray().back();
            pFile->ResetCustomAttributes();
            pFile->SetOperateState(2, media.bMarked);
            pFile->SetExternalID(media.ullItemID);
        }
        std::u16string typeKey = JoinPluginName(collectionPath, NameOfPath(m_szPluginPath));
        if (!kind.empty())
        {
            typeKey += u"+" + kind;
        }
        pCollection->SetTypeKey(typeKey);
        pCollection->SetExternalID(id);
        ClearFlagsFromProperties(plugin, *pCollection, id, 12);
        pCollection->SetLoaded(true);
        std::u16string categoryPath;
        if (!m_szPluginName.empty() && isReelport && GetView() != nullptr &&
            GetView()->GetIDByPath(m_szPluginName, categoryPath, true))
        {
            pCollection->m_szCategoryPath = categoryPath;
        }
        else if (collectionText(id, 1, c))
        {
            pCollection->m_szCategoryPath = TextIn(c);
        }
        else
        {
            pCollection->m_szCategoryPath = m_szCategoryPath;
            pCollection->m_bPathFromParent = true;
        }
    }
    return plugin.IsLoaded();
}

ItemID CCategory::CreateExternCollection(std::u16string_view name, int* pError)
{
    CPluginLibrary* pPlugin = m_pParent == nullptr ? HostPlugin() : nullptr;
    if (pPlugin == nullptr || pPlugin->Instance() == 0 ||
        !PLUGIN_EXPORTS(*pPlugin, CreateCollection) ||
        !PLUGIN_EXPORTS(*pPlugin, GetCollectionProperty))
    {
        return 0;
    }
    const std::u16string text(name);
    UINT64 id = 0;
    const INT32 answer =
        PLUGIN_CALL(*pPlugin, CreateCollection, pPlugin->Instance(), text.c_str(), &id)
            .value_or(E_FAIL);
    if (answer != 0)
    {
        if (pError != nullptr)
        {
            *pError = answer;
        }
        return 0;
    }
    CCategory* pChild = CreateChildCategory(name);
    if (pChild == nullptr)
    {
        return 0;
    }
    pChild->SetSourceInfo(&m_SourceInfo);
    std::u16string value(MAX_PATH, u'\0');
    std::u16string resolved;
    const bool hasPath =
        PLUGIN_CALL(*pPlugin, GetCollectionProperty, pPlugin->Instance(), id, 1, value.data())
                .value_or(E_FAIL) == 0 &&
        GetView() != nullptr && GetView()->GetIDByPath(TextIn(value), resolved, false);
    pChild->SetPath(hasPath ? resolved : JoinPluginName(m_szPluginPath, name));
    pChild->SetName(name);
    pChild->SetParent(this);
    pChild->SetLoaded(true);
    pChild->SetTypeKey(JoinPluginName(m_szPluginName, NameOfPath(m_szPluginPath)));
    std::u16string categoryPath;
    if (GetView() != nullptr && GetView()->GetIDByPath(m_szPluginName, categoryPath, true))
    {
        pChild->m_szCategoryPath = categoryPath;
    }
    if (pPlugin->IsLoaded())
    {
        ClearFlagsFromProperties(*pPlugin, *pChild, id, 9);
    }
    if (!pPlugin->IsLoaded() || !AppendChild(pChild, true))
    {
        Destroy(pChild);
        return 0;
    }
    pChild->SetExternalID(id);
    return pChild->GetID();
}

HRESULT CCategory::RenameExternCollection(std::u16string_view name)
{
    CPluginLibrary* pPlugin = m_pParent != nullptr ? HostPlugin() : nullptr;
    if (pPlugin == nullptr || pPlugin->Instance() == 0)
    {
        return E_FAIL;
    }
    const std::u16string text(name);
    if (PLUGIN_CALL(*pPlugin, RenameCollection, pPlugin->Instance(), GetExternalID(), text.c_str())
            .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    SetName(name);
    return S_OK;
}

bool CCategory::RemoveExternCollection(ItemID id)
{
    CPluginLibrary* pPlugin = m_pParent == nullptr ? HostPlugin() : nullptr;
    if (pPlugin == nullptr)
    {
        return false;
    }
    const std::size_t first =
        m_ppCategories.size() - static_cast<std::size_t>(GetExternCollectionCount());
    for (std::size_t i = first; i < m_ppCategories.size(); ++i)
    {
        CCategory* pCollection = m_ppCategories[i];
        if (pCollection->GetID() != id || !pCollection->IsExternCollection())
        {
            continue;
        }
        if (PLUGIN_CALL(*pPlugin, RemoveCollection, pPlugin->Instance(),
                        pCollection->GetExternalID())
                .value_or(E_FAIL) != 0)
        {
            return false;
        }
        m_ppCategories.erase(m_ppCategories.begin() + static_cast<std::ptrdiff_t>(i));
        Destroy(pCollection);
        return true;
    }
    return false;
}

ItemID CCategory::InsertExternItem(std::u16string_view path)
{
    CPluginLibrary* pPlugin = m_pParent != nullptr ? HostPlugin() : nullptr;
    if (pPlugin == nullptr || pPlugin->Instance() == 0)
    {
        return static_cast<ItemID>(static_cast<INT64>(E_FAIL));
    }
    if (!PLUGIN_EXPORTS(*pPlugin, InsertItem))
    {
        return 0;
    }
    const std::u16string text(path);
    UINT64 item = 0;
    const INT32 answer =
        PLUGIN_EXPORTS(*pPlugin, InsertItemEx)
            ? PLUGIN_CALL(*pPlugin, InsertItemEx, pPlugin->Instance(), GetExternalID(),
                          text.c_str(), static_cast<INT32>(m_bAutoSave ? 1 : 0), &item)
                  .value_or(E_FAIL)
            : PLUGIN_CALL(*pPlugin, InsertItem, pPlugin->Instance(), GetExternalID(), text.c_str(),
                          &item)
                  .value_or(E_FAIL);
    FileItemInfo record;
    if (answer != 0 || GetView() == nullptr || GetView()->GetItemInfo(path, record) != kViewOk ||
        !AddFile(&record, nullptr))
    {
        return 0;
    }
    m_ppFiles.back()->SetExternalID(item);
    return m_ppFiles.back()->GetID();
}

int CCategory::RenameExternItem(ItemID id, std::u16string_view name)
{
    CPluginLibrary* pPlugin = m_pParent != nullptr ? HostPlugin() : nullptr;
    CFileNode* pFile = FindFileChild(id);
    if (pPlugin == nullptr || pFile == nullptr || IndexOfFile(pFile) < 0)
    {
        return E_FAIL;
    }
    const std::u16string text(name);
    std::u16string newPath(MAX_PATH, u'\0');
    if (PLUGIN_CALL(*pPlugin, RenameItem, pPlugin->Instance(), GetExternalID(),
                    pFile->GetExternalID(), text.c_str(), newPath.data())
            .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    newPath[MAX_PATH - 1] = 0;
    if (!name.empty())
    {
        pFile->SetName(name);
    }
    pFile->SetPath(TextIn(newPath));
    return S_OK;
}

int CCategory::RemoveExternItem(ItemID id)
{
    CFileNode* pFile = FindFileChild(id);
    const int index = pFile != nullptr ? IndexOfFile(pFile) : -1;
    CPluginLibrary* pPlugin = m_pParent != nullptr ? HostPlugin() : nullptr;
    if (index < 0 || pPlugin == nullptr)
    {
        return E_FAIL;
    }
    if (!PLUGIN_EXPORTS(*pPlugin, RemoveItem))
    {
        return E_FAIL;
    }
    const INT32 answer =
        PLUGIN_EXPORTS(*pPlugin, RemoveItemEx)
            ? PLUGIN_CALL(*pPlugin, RemoveItemEx, pPlugin->Instance(), GetExternalID(),
                          pFile->GetExternalID(), static_cast<INT32>(m_bAutoSave ? 1 : 0))
                  .value_or(E_FAIL)
            : PLUGIN_CALL(*pPlugin, RemoveItem, pPlugin->Instance(), GetExternalID(),
                          pFile->GetExternalID())
                  .value_or(E_FAIL);
    if (answer != 0)
    {
        return E_FAIL;
    }
    RemoveFileAt(index);
    return 1;
}

bool CCategory::UpdateExternItem(std::u16string_view oldPath, std::u16string_view newPath)
{
    CPluginLibrary* pPlugin = m_pParent != nullptr ? HostPlugin() : nullptr;
    if (pPlugin == nullptr || pPlugin->Instance() == 0 || oldPath.empty() || newPath.empty())
    {
        return false;
    }
    const std::u16string from(oldPath);
    const std::u16string to(newPath);
    return PLUGIN_CALL(*pPlugin, UpdateItem, pPlugin->Instance(), from.c_str(), to.c_str())
               .value_or(E_FAIL) == 0;
}

HRESULT CCategory::GetExternMediaMetadata(const CBaseNode* pNode, const void* key, void* out)
{
    CPluginLibrary* pPlugin = HostPlugin();
    if (pPlugin == nullptr || pPlugin->Instance() == 0 || pNode == nullptr)
    {
        return E_FAIL;
    }
    return PLUGIN_CALL(*pPlugin, GetMediaMetadata, pPlugin->Instance(), pNode->GetExternalID(), key,
                       out)
                       .value_or(E_FAIL) == 0
               ? S_OK
               : E_FAIL;
}

HRESULT CCategory::GetExternInfos(std::u16string_view library, WCHAR (*keys)[MAX_PATH], int count,
                                  WCHAR (*outputs)[MAX_PATH])
{
    CPluginLibrary* pPlugin = HostPlugin();
    if (pPlugin == nullptr || pPlugin->Instance() == 0 || keys == nullptr || outputs == nullptr ||
        count <= 0 || m_pfnGetExternInfos == nullptr)
    {
        return E_FAIL;
    }
    if (!EndsWithNoCase(m_szPluginPath, library))
    {
        const std::u16string text(library);
        return m_pfnGetExternInfos(text.c_str(), keys, outputs, count, nullptr);
    }
    if (!PLUGIN_EXPORTS(*pPlugin, GetInfo))
    {
        return E_FAIL;
    }
    for (int i = 0; i < count; ++i)
    {
        const INT32 answer =
            PLUGIN_CALL(*pPlugin, GetInfo, pPlugin->Instance(), keys[i], outputs[i])
                .value_or(E_FAIL);
        if (answer != 0)
        {
            return answer;
        }
    }
    return S_OK;
}

bool CCategory::SetPluginFlag(bool on)
{
    CPluginLibrary* pPlugin = HostPlugin();
    if (pPlugin == nullptr || pPlugin->Instance() == 0)
    {
        return false;
    }
    const std::u16string text = on ? u"1" : u"0";
    return PLUGIN_CALL(*pPlugin, SetParam, pPlugin->Instance(), 9,
                       static_cast<const void*>(text.c_str()))
               .value_or(E_FAIL) == 0;
}

bool CCategory::SaveExternChanges(std::u16string_view file)
{
    CPluginLibrary* pPlugin = m_pParent == nullptr ? HostPlugin() : nullptr;
    if (GetExternCollectionCount() == 0 || pPlugin == nullptr || pPlugin->Instance() == 0 ||
        file.empty() || !PLUGIN_EXPORTS(*pPlugin, SaveUpdateAsFile))
    {
        return true;
    }
    const std::u16string path(file);
    const auto answer = PLUGIN_CALL(*pPlugin, SaveUpdateAsFile, pPlugin->Instance(), path.c_str());
    return answer.has_value() && (*answer & 0xFF) == 0;
}

/*
 * Stores records in a sorted map that owns them and walks them through enumerations, each holding
 * a copy of the keys, a cursor and its filter under a GUID string id. Next advances the cursor and
 * notes the key it returned, which RemoveCurrent then uses. An enumeration therefore holds no map
 * iterators, and removing items during a walk cannot leave it dangling. Each BeginEnumeration that
 * returns an id needs one EndEnumeration, which also frees that id.
 */
#include "lib/device/monitor/Collection.h"

#include "lib/device/monitor/Support.h"

namespace Plugwatch
{
CCollectionEnumCompositeFilter::CCollectionEnumCompositeFilter(
    std::unique_ptr<ICollectionEnumFilter> first, std::unique_ptr<ICollectionEnumFilter> second,
    int mode)
    : m_pFirst(std::move(first)), m_pSecond(std::move(second)), m_nMode(mode)
{
}

int CCollectionEnumCompositeFilter::Reject(const ICollectionData* data)
{
    if (!data || !m_pFirst || !m_pSecond)
    {
        return 1;
    }
    // Both filters run even when the first decides, so a filter that remembers what it passed sees
    // the item in either mode. If only the second accepts, mode 1 gives 0 and mode 0 gives 1.
    const bool first = m_pFirst->Reject(data) == 0;
    const bool second = m_pSecond->Reject(data) == 0;
    return (m_nMode == 1 ? first || second : first && second) ? 0 : 1;
}

bool KeyedCollection::KeyLess::operator()(const std::u16string& a, const std::u16string& b) const
{
    return comparer ? comparer->Compare(a.c_str(), b.c_str()) < 0 : a < b;
}

// The map's ordering keeps a raw pointer to the comparer, so m_pComparer must stay declared before
// m_items: built first, destroyed last.
KeyedCollection::KeyedCollection(std::unique_ptr<ICollectionKeyComparer> comparer)
    : m_pComparer(std::move(comparer)), m_items(KeyLess{m_pComparer.get()})
{
}

int KeyedCollection::Add(const std::u16string& key, std::unique_ptr<ICollectionData> data)
{
    return m_items.try_emplace(key.empty() ? NewGuidString() : key, std::move(data)).second ? 1 : 0;
}

int KeyedCollection::Remove(const std::u16string& key)
{
    return m_items.erase(key) != 0 ? 1 : 0;
}

int KeyedCollection::Find(const std::u16string& key, ICollectionData** data) const
{
    const auto it = m_items.find(key);
    if (it == m_items.end())
    {
        return 0;
    }
    if (data)
    {
        *data = it->second.get();
    }
    return 1;
}

BSTR KeyedCollection::BeginEnumeration(std::unique_ptr<ICollectionEnumFilter> filter)
{
    const std::u16string id = NewGuidString();
    // Allocated before the enumeration is registered, so a failure leaves no entry behind.
    BSTR out = platform::com::AllocBstr(id);
    if (!out)
    {
        return nullptr;
    }
    Enumeration& e = m_enumerations[id];
    e.filter = std::move(filter);
    e.keys.reserve(m_items.size());
    for (const auto& item : m_items)
    {
        e.keys.push_back(item.first);
    }
    return out;
}

int KeyedCollection::Next(BSTR id, std::u16string* key, ICollectionData** data)
{
    const auto e = m_enumerations.find(std::u16string(platform::com::BstrView(id)));
    if (e == m_enumerations.end())
    {
        return 0;
    }
    Enumeration& en = e->second;
    while (en.cursor < en.keys.size())
    {
        const std::u16string& at = en.keys[en.cursor++];
        const auto item = m_items.find(at);
        // Keys removed since the snapshot are passed over, and the filter judges the item as it is
        // now, not as it was at the start.
        if (item == m_items.end() || (en.filter && en.filter->Reject(item->second.get()) != 0))
        {
            continue;
        }
        en.last = at;
        if (key)
        {
            *key = at;
        }
        if (data)
        {
            *data = item->second.get();
        }
        return 1;
    }
    return 0;
}

int KeyedCollection::RemoveCurrent(BSTR id)
{
    const auto e = m_enumerations.find(std::u16string(platform::com::BstrView(id)));
    if (e == m_enumerations.end() || !e->second.last)
    {
        return 0;
    }
    // Taking the key out makes a second call return 0 until Next has returned another item.
    const std::u16string key = *std::exchange(e->second.last, std::nullopt);
    return Remove(key);
}

int KeyedCollection::EndEnumeration(BSTR id)
{
    const bool known = m_enumerations.erase(std::u16string(platform::com::BstrView(id))) != 0;
    platform::com::SysFreeString(id);
    return known ? 1 : 0;
}

int KeyedCollection::RemoveAll(std::unique_ptr<ICollectionEnumFilter> filter)
{
    BSTR id = BeginEnumeration(std::move(filter));
    if (!id)
    {
        return 0;
    }
    while (Next(id, nullptr, nullptr))
    {
        RemoveCurrent(id);
    }
    EndEnumeration(id);
    return 1;
}

std::size_t KeyedCollection::Count(std::unique_ptr<ICollectionEnumFilter> filter)
{
    std::size_t count = 0;
    for (const auto& item : m_items)
    {
        if (!filter || filter->Reject(item.second.get()) == 0)
        {
            ++count;
        }
    }
    return count;
}

void KeyedCollection::Clear()
{
    // Ids already handed out become unknown to Next, but EndEnumeration must still be called to
    // free them.
    m_enumerations.clear();
    m_items.clear();
}
} // namespace Plugwatch

#pragma once

// The keyed collection that holds the status manager's nodes, relations and
// watches: items in key order, each owned by the collection, and
// enumerations that walk a snapshot of the keys taken when they began, so
// that items may be added and removed while one runs (nested ones too).
// A collection has no lock of its own: its owner serialises access.

#include "platform/com/bstr.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Plugwatch
{
// Base of the records a collection keeps.
class ICollectionData
{
public:
    virtual ~ICollectionData() = default;
};

class ICollectionKeyComparer
{
public:
    virtual ~ICollectionKeyComparer() = default;
    // Less than, equal to or greater than 0.
    virtual int Compare(const WCHAR* a, const WCHAR* b) const = 0;
};

class ICollectionEnumFilter
{
public:
    virtual ~ICollectionEnumFilter() = default;
    // 0 accepts the item, nonzero skips it.
    virtual int Reject(const ICollectionData* data) = 0;
};

// Two filters and a mode: 1 accepts what either accepts, 0 what both do.
// Null data, and everything when one of the filters is missing, is rejected.
class CCollectionEnumCompositeFilter final : public ICollectionEnumFilter
{
public:
    CCollectionEnumCompositeFilter(std::unique_ptr<ICollectionEnumFilter> first,
                                   std::unique_ptr<ICollectionEnumFilter> second, int mode);
    int Reject(const ICollectionData* data) override;

private:
    std::unique_ptr<ICollectionEnumFilter> m_pFirst;
    std::unique_ptr<ICollectionEnumFilter> m_pSecond;
    int m_nMode;
};

class KeyedCollection
{
public:
    // Without a comparer keys are compared ordinally.
    explicit KeyedCollection(std::unique_ptr<ICollectionKeyComparer> comparer = nullptr);
    KeyedCollection(const KeyedCollection&) = delete;
    KeyedCollection& operator=(const KeyedCollection&) = delete;

    // 1 when stored, 0 when the key is taken (the data is then dropped). An
    // empty key is replaced by a new GUID string.
    int Add(const std::u16string& key, std::unique_ptr<ICollectionData> data);
    // 1 when an item was removed (its data deleted).
    int Remove(const std::u16string& key);
    // 1 and the data, still owned by the collection.
    int Find(const std::u16string& key, ICollectionData** data) const;

    // A new enumeration id (a BSTR freed by EndEnumeration) or null. A null
    // filter accepts everything.
    BSTR BeginEnumeration(std::unique_ptr<ICollectionEnumFilter> filter);
    // 1 with the next accepted item still present; 0 at the end or for an
    // unknown id. `key` may be null.
    int Next(BSTR id, std::u16string* key, ICollectionData** data);
    // 1 after removing the item Next returned last.
    int RemoveCurrent(BSTR id);
    // 1 after forgetting the enumeration and freeing its id.
    int EndEnumeration(BSTR id);

    // 1 after removing every item the filter accepts.
    int RemoveAll(std::unique_ptr<ICollectionEnumFilter> filter);
    std::size_t Count(std::unique_ptr<ICollectionEnumFilter> filter);
    void Clear();

private:
    struct KeyLess
    {
        const ICollectionKeyComparer* comparer;
        bool operator()(const std::u16string& a, const std::u16string& b) const;
    };
    struct Enumeration
    {
        std::unique_ptr<ICollectionEnumFilter> filter;
        std::vector<std::u16string> keys;
        std::size_t cursor = 0;
        std::optional<std::u16string> last;
    };

    std::unique_ptr<ICollectionKeyComparer> m_pComparer;
    std::map<std::u16string, std::unique_ptr<ICollectionData>, KeyLess> m_items;
    std::map<std::u16string, Enumeration> m_enumerations;
};

// One enumeration of a collection, ended when it goes.
template <typename T>
class ScopedEnumeration
{
public:
    ScopedEnumeration(KeyedCollection& collection, std::unique_ptr<ICollectionEnumFilter> filter)
        : m_collection(collection), m_id(collection.BeginEnumeration(std::move(filter)))
    {
    }
    ~ScopedEnumeration() { m_collection.EndEnumeration(m_id); }
    ScopedEnumeration(const ScopedEnumeration&) = delete;
    ScopedEnumeration& operator=(const ScopedEnumeration&) = delete;

    // The next item, or null at the end.
    T* Next()
    {
        ICollectionData* data = nullptr;
        return m_collection.Next(m_id, nullptr, &data) ? static_cast<T*>(data) : nullptr;
    }
    void RemoveCurrent() { m_collection.RemoveCurrent(m_id); }

private:
    KeyedCollection& m_collection;
    BSTR m_id;
};
} // namespace Plugwatch

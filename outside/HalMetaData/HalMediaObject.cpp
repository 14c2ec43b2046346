// The media-object metadata, its property containers, string values, name
// lists and the type registry.

#include "outside/HalMetaData/HalMediaObjects.h"
#include "platform/com/com_ptr.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace HalMetaData
{
namespace
{
using platform::com::AllocBstr;
using platform::com::BstrView;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;
using platform::com::Via;

// A new object holding one reference; null when it cannot be made.
template <class Object>
ComPtr<ComObject<Object>> NewObject()
{
    // Null stays in place when Create fails, so the caller gets an empty pointer and tests that
    // instead of an HRESULT. The reason for the failure is lost here.
    ComObject<Object>* object = nullptr;
    if (FAILED(ComObject<Object>::Create(&object)))
    {
        return {};
    }
    return ComPtr<ComObject<Object>>(object);
}

// QueryInterface adds the reference the caller will own, while the passed ComPtr drops its own
// when it goes. An empty pointer is reported as out of memory, so callers may pass the result of
// NewObject unchecked. In that case the out parameter is not written, which is why callers set it
// to null first.
template <class Interface, class Object>
HRESULT HandOut(const ComPtr<Object>& object, Interface** out)
{
    if (!object)
    {
        return E_OUTOFMEMORY;
    }
    return object->QueryInterface(Interface::iid, reinterpret_cast<void**>(out));
}

// The caller gets its own allocated copy of the text. When the allocation fails, the out parameter
// is null and the result is E_OUTOFMEMORY.
HRESULT PutText(const std::u16string& text, BSTR* out)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    *out = AllocBstr(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A fresh object of the source's class with the source copied into it.
template <class Object, class Interface>
HRESULT CloneByCopy(Interface* source, Interface** clone)
{
    if (clone == nullptr)
    {
        return E_POINTER;
    }
    *clone = nullptr;
    auto copy = NewObject<Object>();
    if (!copy)
    {
        return E_OUTOFMEMORY;
    }
    // The source fills the new object through its own public CopyTo, so cloning and copying follow
    // the same rules. If that fails half way, the partly filled object is released on return and
    // the caller's pointer stays null.
    const HRESULT hr = source->CopyTo(copy.Get());
    return FAILED(hr) ? hr : HandOut(copy, clone);
}

// With a count of 3 the indexes 0 to 2 are inside, while -1 and 3 are outside. An empty list has
// no valid index. AddStream does its own check because it also accepts the index just past the
// end.
bool Outside(LONG index, std::size_t count)
{
    return index < 0 || static_cast<std::size_t>(index) >= count;
}

// A string that can be changed after it was handed out, so each access to it goes through the
// lock. Methods work on the copy that Text returns and hold no lock while they call another
// object.
class CQYCFStringValue : public ObjectRoot, public IQYCFStringPropertyValue
{
public:
    using ComInterfaces =
        InterfaceMap<IQYCFStringPropertyValue, Via<IQYCFPropertyValue, IQYCFStringPropertyValue>>;

    HRESULT GetType(PROPERTY_VALUE_TYPE* type) override
    {
        if (type == nullptr)
        {
            return E_POINTER;
        }
        *type = PropertyValueTypeString;
        return S_OK;
    }
    HRESULT Clone(IQYCFPropertyValue** clone) override
    {
        if (clone == nullptr)
        {
            return E_POINTER;
        }
        *clone = nullptr;
        auto copy = NewObject<CQYCFStringValue>();
        if (copy)
        {
            // The copy's member is written without its lock because no other thread can know the
            // new object yet. A null copy skips this step, and HandOut turns it into
            // E_OUTOFMEMORY.
            copy->m_strText = Text();
        }
        return HandOut(copy, clone);
    }
    // Equality is decided on the text alone, exact to the code unit, so case counts. The answer is
    // set to false before anything can fail, and a null other value is a plain "not equal" with
    // S_OK.
    HRESULT IsEqual(IQYCFPropertyValue* other, VARIANT_BOOL* equal) override
    {
        if (equal == nullptr)
        {
            return E_POINTER;
        }
        *equal = VARIANT_FALSE;
        ComPtr<IQYCFStringPropertyValue> text;
        if (other == nullptr ||
            FAILED(other->QueryInterface(IQYCFStringPropertyValue::iid, text.ReceiveVoid())))
        {
            return S_OK; // another type is never equal
        }
        platform::com::Bstr theirs;
        // The other value is asked before this one's lock is taken. Two threads comparing a with b
        // and b with a therefore cannot block each other, and comparing a value with itself does
        // not lock the same mutex twice.
        const HRESULT hr = text->GetString(theirs.Receive());
        if (FAILED(hr))
        {
            return hr;
        }
        *equal = theirs.View() == Text() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Save(IStream*) override { return E_NOTIMPL; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT GetString(BSTR* text) override { return PutText(Text(), text); }
    HRESULT SetString(BSTR text) override
    {
        try
        {
            // The text is copied before the lock is taken, so the allocation happens outside it.
            // If it throws, the old text is still whole, and under the lock only a move remains.
            std::u16string value(BstrView(text));
            std::lock_guard guard(m_lock);
            m_strText = std::move(value);
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    // Returns a copy, never a reference, because the member may change as soon as the lock is
    // released.
    std::u16string Text()
    {
        std::lock_guard guard(m_lock);
        return m_strText;
    }

    std::mutex m_lock;
    std::u16string m_strText;
};

// An ordered list that keeps duplicates. It is listed under the changeable and the read-only
// interface; a property container hands it out as the read-only one.
class CQYCFStringList : public ObjectRoot, public IQYCFStringList
{
public:
    using ComInterfaces = InterfaceMap<IQYCFStringList, Via<IQYCFConstStringList, IQYCFStringList>>;

    HRESULT GetCount(LONG* count) override
    {
        if (count == nullptr)
        {
            return E_POINTER;
        }
        std::lock_guard guard(m_lock);
        *count = static_cast<LONG>(m_strings.size());
        return S_OK;
    }
    HRESULT GetAt(LONG index, BSTR* text) override
    {
        if (text == nullptr)
        {
            return E_POINTER;
        }
        *text = nullptr;
        std::lock_guard guard(m_lock);
        if (Outside(index, m_strings.size()))
        {
            return E_INVALIDARG;
        }
        // The string is copied while the lock is held, so the caller's text stays valid if the
        // entry is removed afterwards.
        return PutText(m_strings[static_cast<std::size_t>(index)], text);
    }
    HRESULT Contains(BSTR text, VARIANT_BOOL* contained) override
    {
        if (contained == nullptr)
        {
            return E_POINTER;
        }
        std::lock_guard guard(m_lock);
        bool found = false;
        for (const std::u16string& string : m_strings)
        {
            // Once a match is found, the short circuit skips the remaining comparisons, though the
            // loop still runs to the end. The match is exact, including case.
            found = found || string == BstrView(text);
        }
        *contained = found ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Add(BSTR text) override
    {
        try
        {
            std::lock_guard guard(m_lock);
            // Appends at the end without looking for an equal string. A failed allocation leaves
            // the list as it was.
            m_strings.emplace_back(BstrView(text));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT RemoveAt(LONG index) override
    {
        std::lock_guard guard(m_lock);
        if (Outside(index, m_strings.size()))
        {
            return E_INVALIDARG;
        }
        // Later entries move down by one: after removing index 0 from a, b, c, the string b is at
        // index 0. A caller that removes several entries by index should go from the highest to
        // the lowest.
        m_strings.erase(m_strings.begin() + index);
        return S_OK;
    }
    HRESULT Clear() override
    {
        std::lock_guard guard(m_lock);
        m_strings.clear();
        return S_OK;
    }

    // Fills a list nobody else holds yet.
    void Assign(std::vector<std::u16string> strings) { m_strings = std::move(strings); }

private:
    std::mutex m_lock;
    std::vector<std::u16string> m_strings;
};

class CQYCFStringTypeInfo : public ObjectRoot, public IQYCFPropertyValueTypeInfo
{
public:
    using ComInterfaces = InterfaceMap<IQYCFPropertyValueTypeInfo>;

    HRESULT GetTypeName(BSTR* name) override { return PutText(kQYCFStringTypeName, name); }
    HRESULT GetType(PROPERTY_VALUE_TYPE* type) override
    {
        if (type == nullptr)
        {
            return E_POINTER;
        }
        *type = PropertyValueTypeString;
        return S_OK;
    }
    HRESULT CreateInstance(IQYCFPropertyValue** value) override
    {
        if (value == nullptr)
        {
            return E_POINTER;
        }
        *value = nullptr;
        // Each call makes a separate value with empty text; the caller fills it with SetString.
        return HandOut(NewObject<CQYCFStringValue>(), value);
    }
};

// Knows the string type only: it is the type every provider writes, and a
// type name it does not know is refused rather than answered with a value
// of another type.
class CQYCFTypeRegistry : public ObjectRoot, public IQYCFPropertyValueTypeRegistry
{
public:
    using ComInterfaces = InterfaceMap<IQYCFPropertyValueTypeRegistry>;

    HRESULT GetTypeInfoByTypeName(BSTR typeName, IQYCFPropertyValueTypeInfo** info) override
    {
        if (info == nullptr)
        {
            return E_POINTER;
        }
        *info = nullptr;
        // The type name must match exactly, including case.
        if (BstrView(typeName) != kQYCFStringTypeName)
        {
            return E_INVALIDARG;
        }
        return HandOut(NewObject<CQYCFStringTypeInfo>(), info);
    }
    HRESULT CreateInstanceOfType(BSTR typeName, IQYCFPropertyValue** value) override
    {
        if (value == nullptr)
        {
            return E_POINTER;
        }
        *value = nullptr;
        ComPtr<IQYCFPropertyValueTypeInfo> info;
        // Going through the type info keeps one place that decides which names are known, so an
        // unknown name gives the same E_INVALIDARG here.
        const HRESULT hr = GetTypeInfoByTypeName(typeName, info.Receive());
        return FAILED(hr) ? hr : info->CreateInstance(value);
    }
    HRESULT LoadInstance(IStream*, IQYCFPropertyValue** value) override
    {
        // The out pointer is cleared although nothing is loaded, so a caller that ignores the
        // result does not use a stale pointer. A null out pointer is tolerated here and also gives
        // E_NOTIMPL.
        if (value != nullptr)
        {
            *value = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT SaveInstance(IStream*, IQYCFPropertyValue*) override { return E_NOTIMPL; }
};

// Named values, each held by one reference. Guarantees: every call sees
// and leaves the whole container consistent (one lock per container, never
// held while another object is called); copies clone every value, so two
// containers never share a value that one of them may change. Not offered:
// saving to and loading from streams. Cost: a map lookup per name.
class CQYCFPropertyContainer : public ObjectRoot, public IQYCFPropertyContainer
{
public:
    using ComInterfaces = InterfaceMap<IQYCFPropertyContainer,
                                       Via<IQYCFConstPropertyContainer, IQYCFPropertyContainer>>;

    HRESULT GetProperty(BSTR name, IQYCFPropertyValue** value) override
    {
        if (value == nullptr)
        {
            return E_POINTER;
        }
        *value = nullptr;
        std::lock_guard guard(m_lock);
        // The reference for the caller is added while the lock is held, so another thread
        // replacing this name cannot free the value in between. The caller gets the stored value
        // itself, not a clone: a SetString on it changes what this container holds.
        const auto it = m_values.find(std::u16string(BstrView(name)));
        if (it == m_values.end())
        {
            return E_INVALIDARG;
        }
        *value = ComPtr<IQYCFPropertyValue>(it->second).Detach();
        return S_OK;
    }
    HRESULT GetPropertyList(IQYCFConstStringList** names) override
    {
        if (names == nullptr)
        {
            return E_POINTER;
        }
        *names = nullptr;
        auto list = NewObject<CQYCFStringList>();
        try
        {
            if (list)
            {
                std::vector<std::u16string> held;
                // The names come out in the map's order, sorted by UTF-16 code unit and not by
                // insertion. The list is a snapshot, and properties set later do not appear in it.
                for (const auto& entry : Snapshot())
                {
                    held.push_back(entry.first);
                }
                list->Assign(std::move(held));
            }
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return HandOut(list, names);
    }
    HRESULT SetProperty(BSTR name, IQYCFPropertyValue* value) override
    {
        if (BstrView(name).empty())
        {
            return E_INVALIDARG;
        }
        // Holds the new value with a reference of its own until the swap, and the old value after
        // it. It is declared before the lock guard so that it outlives the guard.
        ComPtr<IQYCFPropertyValue> replaced(value);
        try
        {
            std::u16string key(BstrView(name));
            std::lock_guard guard(m_lock);
            // A null value means "remove this name". Removing a name that is not there is no error
            // and also ends in S_OK.
            if (value == nullptr)
            {
                const auto it = m_values.find(key);
                if (it != m_values.end())
                {
                    // The reference is moved out before the erase, so the erase only destroys an
                    // empty pointer and cannot run a value's final release under the lock.
                    replaced = std::move(it->second);
                    m_values.erase(it);
                }
            }
            else
            {
                // If the name held X and Y is being set, the map ends with Y and `replaced` with
                // X. For a new name, operator[] first inserts an empty pointer, which the swap
                // fills at once, so no other thread sees it empty.
                std::swap(m_values[std::move(key)], replaced);
            }
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK; // what was replaced goes with `replaced`, outside the lock
    }
    HRESULT GetPropertyValueTypeRegistry(IQYCFPropertyValueTypeRegistry** registry) override
    {
        if (registry == nullptr)
        {
            return E_POINTER;
        }
        *registry = nullptr;
        return HandOut(NewObject<CQYCFTypeRegistry>(), registry);
    }
    HRESULT Clear() override
    {
        // Declared before the guard, so it is destroyed after it: the lock is free again when the
        // values are released.
        std::map<std::u16string, ComPtr<IQYCFPropertyValue>> gone;
        std::lock_guard guard(m_lock);
        gone.swap(m_values);
        return S_OK;
    }
    HRESULT CopyTo(IQYCFPropertyContainer* target) override
    {
        if (target == nullptr)
        {
            return E_POINTER;
        }
        try
        {
            // Working on a snapshot leaves the lock free while values are cloned and the target is
            // called, which also lets a container be its own target. The copy merges: a source
            // with A and B copied onto a target with B and C gives A, B and C, with B from the
            // source. On a failure, the names copied so far stay in the target.
            for (const auto& [name, value] : Snapshot())
            {
                ComPtr<IQYCFPropertyValue> copy;
                HRESULT hr = value->Clone(copy.Receive());
                if (SUCCEEDED(hr))
                {
                    platform::com::Bstr key(name);
                    hr = target->SetProperty(key.Get(), copy.Get());
                }
                if (FAILED(hr))
                {
                    return hr;
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT Clone(IQYCFPropertyContainer** clone) override
    {
        return CloneByCopy<CQYCFPropertyContainer, IQYCFPropertyContainer>(this, clone);
    }
    HRESULT Save(IStream*) override { return E_NOTIMPL; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }

private:
    // Copies the names and adds a reference to each value, but does not clone the values. The
    // references keep them alive after the lock is released, even if the container drops them
    // meanwhile.
    std::vector<std::pair<std::u16string, ComPtr<IQYCFPropertyValue>>> Snapshot()
    {
        std::lock_guard guard(m_lock);
        return {m_values.begin(), m_values.end()};
    }

    // Guards the map only; a string value protects its text with its own lock. The mutex is not
    // recursive, so no method may call another locking method of this container while holding it.
    std::mutex m_lock;
    // No key is empty and no stored pointer is null once a call has returned, because SetProperty
    // refuses empty names and treats a null value as removal. CopyTo relies on this when it calls
    // each value unchecked.
    std::map<std::u16string, ComPtr<IQYCFPropertyValue>> m_values;
};

ComPtr<IQYCFPropertyContainer> NewContainer()
{
    auto container = NewObject<CQYCFPropertyContainer>();
    // The returned pointer takes its own reference before the local one is dropped. A failed
    // creation comes through as a null pointer.
    return ComPtr<IQYCFPropertyContainer>(container.Get());
}

// One general container for the object's whole life and an ordered list of
// stream containers. Guarantees: the stream list is consistent under its
// own lock; a copy is deep. Not offered: streams.
class CQYCFMediaObjectMetaData : public ObjectRoot, public IQYCFMediaObjectMetaData
{
public:
    using ComInterfaces = InterfaceMap<IQYCFMediaObjectMetaData>;

    HRESULT FinalConstruct()
    {
        // The only place that assigns this pointer. The other methods rely on it being set and
        // unchanging, so they use it without a null check and without the lock.
        m_pGeneral = NewContainer();
        return m_pGeneral ? S_OK : E_OUTOFMEMORY;
    }
    // Hands out the live container, not a copy, so whatever the caller sets there becomes part of
    // this object's metadata.
    HRESULT GetGeneralMetaData(IQYCFPropertyContainer** general) override
    {
        if (general == nullptr)
        {
            return E_POINTER;
        }
        *general = ComPtr<IQYCFPropertyContainer>(m_pGeneral).Detach();
        return S_OK;
    }
    HRESULT GetStreamMetaData(LONG index, IQYCFPropertyContainer** stream) override
    {
        if (stream == nullptr)
        {
            return E_POINTER;
        }
        *stream = nullptr;
        // The lock covers both the lookup and the added reference. A caller keeps a usable
        // container even if the stream is removed from the list afterwards.
        std::lock_guard guard(m_lock);
        if (Outside(index, m_streams.size()))
        {
            return E_INVALIDARG;
        }
        *stream =
            ComPtr<IQYCFPropertyContainer>(m_streams[static_cast<std::size_t>(index)]).Detach();
        return S_OK;
    }
    HRESULT GetStreamCount(LONG* count) override
    {
        if (count == nullptr)
        {
            return E_POINTER;
        }
        std::lock_guard guard(m_lock);
        *count = static_cast<LONG>(m_streams.size());
        return S_OK;
    }
    HRESULT AddStream(LONG index) override
    {
        // Created before the lock is taken to keep the locked part short. If the index is then
        // refused, this unused container is simply released on return.
        ComPtr<IQYCFPropertyContainer> stream = NewContainer();
        if (!stream)
        {
            return E_OUTOFMEMORY;
        }
        std::lock_guard guard(m_lock);
        // An index equal to the count is allowed and appends. With two streams, 0, 1 and 2 are
        // accepted and 3 is refused; inserting at 1 moves the former stream 1 to 2.
        if (index < 0 || static_cast<std::size_t>(index) > m_streams.size())
        {
            return E_INVALIDARG;
        }
        try
        {
            m_streams.insert(m_streams.begin() + index, std::move(stream));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT RemoveStream(LONG index) override
    {
        // Declared before the guard so that the container, and the values it may hold, are
        // released only after the lock is free.
        ComPtr<IQYCFPropertyContainer> removed;
        std::lock_guard guard(m_lock);
        if (Outside(index, m_streams.size()))
        {
            return E_INVALIDARG;
        }
        removed = std::move(m_streams[static_cast<std::size_t>(index)]);
        m_streams.erase(m_streams.begin() + index);
        return S_OK;
    }
    HRESULT Clear() override
    {
        // Takes over the stream containers so that they are released after the lock's scope. They
        // are only dropped from the list, not emptied: a caller still holding one keeps its
        // values.
        std::vector<ComPtr<IQYCFPropertyContainer>> gone;
        {
            std::lock_guard guard(m_lock);
            gone.swap(m_streams);
        }
        // The general container is emptied rather than replaced, so pointers handed out earlier
        // still refer to this object's metadata.
        return m_pGeneral->Clear();
    }
    HRESULT CopyTo(IQYCFMediaObjectMetaData* target) override
    {
        if (target == nullptr)
        {
            return E_POINTER;
        }
        // Copying onto itself must stop here, because the Clear below would wipe the source before
        // it is read.
        if (target == static_cast<IQYCFMediaObjectMetaData*>(this))
        {
            return S_OK;
        }
        std::vector<ComPtr<IQYCFPropertyContainer>> streams;
        {
            std::lock_guard guard(m_lock);
            // Copies the references, not the contents, so that the calls to the target and to the
            // stream containers run without this lock.
            streams = m_streams;
        }
        ComPtr<IQYCFPropertyContainer> into;
        // Clearing first makes this a replacement, unlike the merging copy of a property
        // container. It also makes the target's count zero, which the indexes in the loop below
        // depend on.
        HRESULT hr = target->Clear();
        if (SUCCEEDED(hr))
        {
            hr = target->GetGeneralMetaData(into.Receive());
        }
        if (SUCCEEDED(hr))
        {
            hr = m_pGeneral->CopyTo(into.Get());
        }
        // Each pass appends one empty stream, fetches it and fills it, so stream 0 of the source
        // becomes stream 0 of the target, then stream 1, and so on. The first failure ends the
        // loop and is returned; what was copied until then stays in the target.
        for (std::size_t i = 0; SUCCEEDED(hr) && i < streams.size(); ++i)
        {
            const LONG index = static_cast<LONG>(i);
            hr = target->AddStream(index);
            if (SUCCEEDED(hr))
            {
                hr = target->GetStreamMetaData(index, into.Receive());
            }
            if (SUCCEEDED(hr))
            {
                hr = streams[i]->CopyTo(into.Get());
            }
        }
        return hr;
    }
    HRESULT Clone(IQYCFMediaObjectMetaData** clone) override
    {
        return CloneByCopy<CQYCFMediaObjectMetaData, IQYCFMediaObjectMetaData>(this, clone);
    }
    HRESULT Save(IStream*) override { return E_NOTIMPL; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }

private:
    ComPtr<IQYCFPropertyContainer> m_pGeneral;
    // Guards the stream list only. The general pointer needs no lock, and each container has its
    // own.
    std::mutex m_lock;
    std::vector<ComPtr<IQYCFPropertyContainer>> m_streams;
};
} // namespace

HRESULT
CQYCFMediaObjectMetaDataFactory::CreateMediaObjectMetaData(IQYCFMediaObjectMetaData** metadata)
{
    if (metadata == nullptr)
    {
        return E_POINTER;
    }
    *metadata = nullptr;
    return HandOut(NewObject<CQYCFMediaObjectMetaData>(), metadata);
}

HRESULT CQYCFPropertyValueTypeRegistrySource::GetPropertyValueTypeRegistry(
    IQYCFPropertyValueTypeRegistry** registry)
{
    if (registry == nullptr)
    {
        return E_POINTER;
    }
    *registry = nullptr;
    // A new registry for each call is enough, since it has no state of its own and each instance
    // answers alike.
    return HandOut(NewObject<CQYCFTypeRegistry>(), registry);
}
} // namespace HalMetaData

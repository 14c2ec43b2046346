#pragma once

// The program's own containers that the in-house metadata library fills and
// reads: a typed key/value store (keys compared as exact ordinal text) and a
// metadata container of one general store and an ordered list of stream
// stores; and the receivers through which text and bytes come back.
//
// Containers live by an atomic reference count that starts at 0 (the
// creator takes the first reference); everything else is used by the one
// thread of the reader operation that made them (debug builds check the
// changes). No getter converts between kinds, and no operation throws but
// for an allocation failure while storing.

#include "outside/HalMetaData/HalMetaData.h"
#include "platform/sync/thread_checker.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace HalMetaData
{
struct PropertyValue
{
    enum Kind : INT
    {
        None = 0,
        Text = 1,
        Int = 2,
        Pair = 3,
        Bool = 4,
        Double = 5,
        FileTime = 6,
        Int64 = 7,
        Binary = 8,
    };
    Kind kind = None;
    std::u16string text;
    INT intValue = 0;
    INT second = 0;
    BYTE boolValue = 0;
    double doubleValue = 0;
    FILETIME fileTime{};
    INT64 int64Value = 0;
    std::vector<BYTE> bytes;
};

class CPropertyContainerImpl : public IPropertyContainer
{
public:
    static CPropertyContainerImpl* Create();

    HRESULT AddRef() override;
    ULONG Release() override;
    BOOL HasProperty(const WCHAR* key) override;
    HRESULT GetString(const WCHAR* key, IStringReceiver* receiver) override;
    HRESULT GetBinary(const WCHAR* key, IBinaryReceiver* receiver) override;
    INT GetInt(const WCHAR* key) override;
    PropertyPair GetPair(const WCHAR* key) override;
    BYTE GetBool(const WCHAR* key) override;
    double GetDouble(const WCHAR* key) override;
    FILETIME GetFileTime(const WCHAR* key) override;
    INT64 GetInt64(const WCHAR* key) override;
    BOOL SetString(const WCHAR* key, const WCHAR* value) override;
    BOOL SetBinary(const WCHAR* key, const BYTE* bytes, UINT count) override;
    BOOL SetInt(const WCHAR* key, INT value) override;
    BOOL SetPair(const WCHAR* key, INT first, INT second) override;
    BOOL SetBool(const WCHAR* key, BYTE value) override;
    BOOL SetDouble(const WCHAR* key, double value) override;
    BOOL SetFileTime(const WCHAR* key, FILETIME value) override;
    BOOL SetInt64(const WCHAR* key, INT64 value) override;
    HRESULT RemoveProperty(const WCHAR* key) override;
    HRESULT Clear() override;
    INT GetCount() override;
    HRESULT GetKeyAt(INT index, IStringReceiver* receiver) override;
    HRESULT GetValueTextAt(INT index, IStringReceiver* receiver) override;

private:
    CPropertyContainerImpl() = default;
    const PropertyValue* Find(const WCHAR* key) const;
    BOOL Store(const WCHAR* key, PropertyValue value);
    const std::pair<const std::u16string, PropertyValue>* At(INT index) const;

    std::atomic<LONG> m_nRefs{0};
    std::map<std::u16string, PropertyValue> m_values;
    platform::sync::ThreadChecker m_thread;
};

class CMetaDataContainerImpl : public IMetaDataContainer
{
public:
    // Null when memory runs out.
    static CMetaDataContainerImpl* Create();

    HRESULT AddRef() override;
    ULONG Release() override;
    HRESULT GetGeneral(IPropertyContainer** general) override;
    HRESULT GetStreamCount(INT* count) override;
    HRESULT GetStream(INT index, IPropertyContainer** stream) override;
    HRESULT InsertStream(INT index) override;
    HRESULT RemoveStream(INT index) override;
    HRESULT Clear() override;
    ~CMetaDataContainerImpl() override;

private:
    explicit CMetaDataContainerImpl(CPropertyContainerImpl* general);

    std::atomic<LONG> m_nRefs{0};
    CPropertyContainerImpl* m_pGeneral;
    std::vector<CPropertyContainerImpl*> m_streams;
    platform::sync::ThreadChecker m_thread;
};

// The value as text, by kind (a pair as "640 x 480").
std::u16string ValueText(const PropertyValue& value);
} // namespace HalMetaData

// Keeps a copy of the last text received (empty for null).
class CStringReceiver : public HalMetaData::IStringReceiver
{
public:
    HRESULT Receive(const WCHAR* text) override;
    const std::u16string& Text() const { return m_strText; }
    void Empty() { m_strText.clear(); }

private:
    std::u16string m_strText;
};

// Keeps a copy of the bytes received.
class CBinaryReceiver : public HalMetaData::IBinaryReceiver
{
public:
    HRESULT Receive(const BYTE* bytes, UINT count) override;
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

// One reference to a container, given back at the end of the scope.
template <class T>
class CContainerRef
{
public:
    // A container whose count is full cannot be held; that is a leak of
    // references elsewhere, so it ends the program here rather than later.
    explicit CContainerRef(T* container = nullptr) : m_p(container)
    {
        if (m_p != nullptr && FAILED(m_p->AddRef()))
        {
            std::abort();
        }
    }
    ~CContainerRef()
    {
        if (m_p != nullptr)
        {
            m_p->Release();
        }
    }
    CContainerRef(const CContainerRef&) = delete;
    CContainerRef& operator=(const CContainerRef&) = delete;
    // Takes over a reference the caller already holds.
    static CContainerRef Adopt(T* container)
    {
        CContainerRef ref;
        ref.m_p = container;
        return ref;
    }
    CContainerRef(CContainerRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

private:
    T* m_p;
};

/*
 * Stores typed values by key and groups such stores into a metadata container, both kept alive by
 * reference counts. Each setter builds a fresh PropertyValue and passes it to Store; the getters
 * look it up through Find and answer with a default when nothing suitable is there. Text and bytes
 * leave through a receiver that the caller supplies. The container holds one reference to its
 * general store and one to each stream, and adds another for the caller whenever it hands one out.
 */
#include "lib/metadata/AutoClasses.h"

#include "lib/common/TextHelpers.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <limits>
#include <new>

namespace HalMetaData
{
namespace
{
// A u16string cannot be built from a null pointer, so null is read as the empty key.
std::u16string KeyOf(const WCHAR* key)
{
    return key == nullptr ? std::u16string() : std::u16string(key);
}

// The pointer is good only during the call, as callers often pass a temporary string. A receiver
// has to copy the text before it returns, as CStringReceiver does.
HRESULT Hand(IStringReceiver* receiver, const std::u16string& text)
{
    return receiver == nullptr ? E_POINTER : receiver->Receive(text.c_str());
}

// Refuses a reference at the maximum instead of letting the count wrap to a negative number. When
// the exchange fails, current is reloaded with the present count, so the limit is tested again
// before each new attempt.
HRESULT CountUp(std::atomic<LONG>& refs)
{
    LONG current = refs.load();
    do
    {
        if (current >= std::numeric_limits<LONG>::max())
        {
            return E_FAIL;
        }
    } while (!refs.compare_exchange_weak(current, current + 1));
    return S_OK;
}
} // namespace

std::u16string ValueText(const PropertyValue& value)
{
    // A value that cannot be written as text reads as empty rather than
    // throwing into the library that asked.
    try
    {
        switch (value.kind)
        {
        case PropertyValue::Text:
            return value.text;
        case PropertyValue::Int:
            return ToWString(value.intValue);
        case PropertyValue::Pair:
            return ToWString(value.intValue) + u" x " + ToWString(value.second);
        case PropertyValue::Bool:
            return value.boolValue != 0 ? u"TRUE" : u"FALSE";
        case PropertyValue::Double:
            return ToWString(value.doubleValue);
        case PropertyValue::FileTime:
        {
            SYSTEMTIME time{};
            // A time that cannot be converted reads as empty text. Others are padded to a fixed
            // width, such as 2024-03-05 09:07:02, with no shift to local time.
            if (!platform::base::FileTimeToSystemTime(value.fileTime, &time))
            {
                return {};
            }
            return platform::base::Format(u"%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth,
                                          time.wDay, time.wHour, time.wMinute, time.wSecond);
        }
        case PropertyValue::Int64:
            return ToWString(static_cast<long long>(value.int64Value));
        case PropertyValue::None:
        case PropertyValue::Binary:
            break;
        }
    }
    catch (const std::exception&)
    {
    }
    return {};
}

// The new object has a count of 0, so AddRef has to come before the first Release: a Release
// straight away would take the count to -1 and the object would not be deleted. Null when memory
// runs out.
CPropertyContainerImpl* CPropertyContainerImpl::Create()
{
    return new (std::nothrow) CPropertyContainerImpl();
}

HRESULT CPropertyContainerImpl::AddRef()
{
    return CountUp(m_nRefs);
}

ULONG CPropertyContainerImpl::Release()
{
    // The result of the atomic decrement is kept in a local, so just one caller sees zero, and no
    // member is read after the delete.
    const LONG left = --m_nRefs;
    if (left == 0)
    {
        delete this;
    }
    // Zero is returned whatever the count, so the result does not tell whether the object still
    // lives.
    return 0;
}

// The result points into the map. Adding other keys leaves it valid, but removing this key or
// clearing the store does not.
const PropertyValue* CPropertyContainerImpl::Find(const WCHAR* key) const
{
    if (key == nullptr)
    {
        return nullptr;
    }
    const auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : &found->second;
}

BOOL CPropertyContainerImpl::Store(const WCHAR* key, PropertyValue value)
{
    CORVANA_CHECK_THREAD(m_thread);
    if (key == nullptr)
    {
        return FALSE;
    }
    // Replaces the whole value, its kind included: after SetInt on a key that held text, GetString
    // gives empty text.
    m_values[key] = std::move(value);
    return TRUE;
}

// Entries are numbered in key order, not in order of insertion, so positions shift as keys come
// and go: with "b" and "c" stored, "b" is at 0, and adding "a" moves it to 1. Each call walks from
// the beginning.
const std::pair<const std::u16string, PropertyValue>* CPropertyContainerImpl::At(INT index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_values.size())
    {
        return nullptr;
    }
    auto it = m_values.begin();
    std::advance(it, index);
    return &*it;
}

BOOL CPropertyContainerImpl::HasProperty(const WCHAR* key)
{
    return Find(key) != nullptr ? TRUE : FALSE;
}

// A missing key, a value of another kind and a stored empty text all give the receiver empty text;
// HasProperty tells a missing key from the others.
HRESULT CPropertyContainerImpl::GetString(const WCHAR* key, IStringReceiver* receiver)
{
    const PropertyValue* value = Find(key);
    return Hand(receiver,
                value != nullptr && value->kind == PropertyValue::Text ? value->text : u"");
}

HRESULT CPropertyContainerImpl::GetBinary(const WCHAR* key, IBinaryReceiver* receiver)
{
    if (receiver == nullptr)
    {
        return E_POINTER;
    }
    const PropertyValue* value = Find(key);
    // Only SetBinary fills bytes, so this also covers values of other kinds. The receiver then
    // gets null with a count of 0.
    if (value == nullptr || value->bytes.empty())
    {
        return receiver->Receive(nullptr, 0);
    }
    return receiver->Receive(value->bytes.data(), static_cast<UINT>(value->bytes.size()));
}

INT CPropertyContainerImpl::GetInt(const WCHAR* key)
{
    const PropertyValue* value = Find(key);
    // The kind is checked because a pair keeps its first number in intValue too, and would
    // otherwise be read as an Int.
    return value != nullptr && value->kind == PropertyValue::Int ? value->intValue : 0;
}

PropertyPair CPropertyContainerImpl::GetPair(const WCHAR* key)
{
    const PropertyValue* value = Find(key);
    return value != nullptr && value->kind == PropertyValue::Pair
               ? PropertyPair{value->intValue, value->second}
               : PropertyPair{0, 0};
}

BYTE CPropertyContainerImpl::GetBool(const WCHAR* key)
{
    const PropertyValue* value = Find(key);
    // No check of the kind is needed here or in the three getters below: each field has a single
    // setter that fills it, and it stays at zero in values of other kinds.
    return value != nullptr ? value->boolValue : 0;
}

double CPropertyContainerImpl::GetDouble(const WCHAR* key)
{
    const PropertyValue* value = Find(key);
    return value != nullptr ? value->doubleValue : 0.0;
}

FILETIME CPropertyContainerImpl::GetFileTime(const WCHAR* key)
{
    const PropertyValue* value = Find(key);
    return value != nullptr ? value->fileTime : FILETIME{};
}

INT64 CPropertyContainerImpl::GetInt64(const WCHAR* key)
{
    const PropertyValue* value = Find(key);
    return value != nullptr ? value->int64Value : 0;
}

BOOL CPropertyContainerImpl::SetString(const WCHAR* key, const WCHAR* text)
{
    PropertyValue value;
    value.kind = PropertyValue::Text;
    // Null text is stored as empty text, so the key exists afterwards.
    value.text = text == nullptr ? u"" : text;
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetBinary(const WCHAR* key, const BYTE* bytes, UINT count)
{
    // Tested before the copy, which reads from bytes. Null bytes are refused even with a count of
    // 0, and an earlier value under the key remains.
    if (key == nullptr || bytes == nullptr)
    {
        return FALSE;
    }
    PropertyValue value;
    value.kind = PropertyValue::Binary;
    value.bytes.assign(bytes, bytes + count);
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetInt(const WCHAR* key, INT number)
{
    PropertyValue value;
    value.kind = PropertyValue::Int;
    value.intValue = number;
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetPair(const WCHAR* key, INT first, INT second)
{
    PropertyValue value;
    value.kind = PropertyValue::Pair;
    value.intValue = first;
    value.second = second;
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetBool(const WCHAR* key, BYTE flag)
{
    PropertyValue value;
    value.kind = PropertyValue::Bool;
    value.boolValue = flag;
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetDouble(const WCHAR* key, double number)
{
    PropertyValue value;
    value.kind = PropertyValue::Double;
    value.doubleValue = number;
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetFileTime(const WCHAR* key, FILETIME time)
{
    PropertyValue value;
    value.kind = PropertyValue::FileTime;
    value.fileTime = time;
    return Store(key, std::move(value));
}

BOOL CPropertyContainerImpl::SetInt64(const WCHAR* key, INT64 number)
{
    PropertyValue value;
    value.kind = PropertyValue::Int64;
    value.int64Value = number;
    return Store(key, std::move(value));
}

// Removing a key that is not there also succeeds.
HRESULT CPropertyContainerImpl::RemoveProperty(const WCHAR* key)
{
    CORVANA_CHECK_THREAD(m_thread);
    m_values.erase(KeyOf(key));
    return S_OK;
}

HRESULT CPropertyContainerImpl::Clear()
{
    CORVANA_CHECK_THREAD(m_thread);
    m_values.clear();
    return S_OK;
}

INT CPropertyContainerImpl::GetCount()
{
    return static_cast<INT>(m_values.size());
}

HRESULT CPropertyContainerImpl::GetKeyAt(INT index, IStringReceiver* receiver)
{
    // An index out of range is not reported as an error: the receiver gets empty text, so callers
    // should take their bounds from GetCount.
    const auto* entry = At(index);
    return Hand(receiver, entry != nullptr ? entry->first : u"");
}

HRESULT CPropertyContainerImpl::GetValueTextAt(INT index, IStringReceiver* receiver)
{
    const auto* entry = At(index);
    return Hand(receiver, entry != nullptr ? ValueText(entry->second) : u"");
}

CMetaDataContainerImpl* CMetaDataContainerImpl::Create()
{
    CPropertyContainerImpl* general = CPropertyContainerImpl::Create();
    if (general == nullptr)
    {
        return nullptr;
    }
    auto* container = new (std::nothrow) CMetaDataContainerImpl(general);
    if (container == nullptr)
    {
        // No one holds the general store yet. Raising its count from 0 to 1 and releasing it again
        // makes it delete itself.
        general->AddRef();
        general->Release();
    }
    return container;
}

CMetaDataContainerImpl::CMetaDataContainerImpl(CPropertyContainerImpl* general)
    : m_pGeneral(general)
{
    m_pGeneral->AddRef();
}

// Gives back only the container's own references; a store that a caller still holds lives on.
CMetaDataContainerImpl::~CMetaDataContainerImpl()
{
    for (CPropertyContainerImpl* stream : m_streams)
    {
        stream->Release();
    }
    m_pGeneral->Release();
}

HRESULT CMetaDataContainerImpl::AddRef()
{
    return CountUp(m_nRefs);
}

ULONG CMetaDataContainerImpl::Release()
{
    if (--m_nRefs == 0)
    {
        delete this;
    }
    return 0;
}

HRESULT CMetaDataContainerImpl::GetGeneral(IPropertyContainer** general)
{
    if (general == nullptr)
    {
        return E_POINTER;
    }
    // This reference belongs to the caller, who has to release it.
    m_pGeneral->AddRef();
    *general = m_pGeneral;
    return S_OK;
}

HRESULT CMetaDataContainerImpl::GetStreamCount(INT* count)
{
    if (count == nullptr)
    {
        return E_POINTER;
    }
    *count = static_cast<INT>(m_streams.size());
    return S_OK;
}

HRESULT CMetaDataContainerImpl::GetStream(INT index, IPropertyContainer** stream)
{
    if (stream == nullptr)
    {
        return E_POINTER;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_streams.size())
    {
        return E_INVALIDARG;
    }
    m_streams[static_cast<std::size_t>(index)]->AddRef();
    *stream = m_streams[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT CMetaDataContainerImpl::InsertStream(INT index)
{
    CORVANA_CHECK_THREAD(m_thread);
    CPropertyContainerImpl* stream = CPropertyContainerImpl::Create();
    if (stream == nullptr)
    {
        throw std::bad_alloc();
    }
    // The reference that the list holds, given back by RemoveStream, Clear or the destructor.
    stream->AddRef();
    // Any index outside the list appends: with two streams, 1 inserts between them, while -1, 2
    // and 9 add at the end.
    const bool append = index < 0 || static_cast<std::size_t>(index) >= m_streams.size();
    m_streams.insert(append ? m_streams.end() : m_streams.begin() + index, stream);
    return S_OK;
}

HRESULT CMetaDataContainerImpl::RemoveStream(INT index)
{
    CORVANA_CHECK_THREAD(m_thread);
    // Unlike InsertStream, an index outside the list is refused here. After a removal the later
    // streams move down by one.
    if (index < 0 || static_cast<std::size_t>(index) >= m_streams.size())
    {
        return E_INVALIDARG;
    }
    m_streams[static_cast<std::size_t>(index)]->Release();
    m_streams.erase(m_streams.begin() + index);
    return S_OK;
}

HRESULT CMetaDataContainerImpl::Clear()
{
    CORVANA_CHECK_THREAD(m_thread);
    for (CPropertyContainerImpl* stream : m_streams)
    {
        // Emptied before the release, so a caller still holding this stream sees an empty store
        // rather than old values.
        stream->Clear();
        stream->Release();
    }
    m_streams.clear();
    // The general store is emptied but not replaced, so pointers obtained from GetGeneral still
    // refer to the container's store.
    return m_pGeneral->Clear();
}
} // namespace HalMetaData

HRESULT CStringReceiver::Receive(const WCHAR* text)
{
    m_strText = text == nullptr ? u"" : text;
    return S_OK;
}

HRESULT CBinaryReceiver::Receive(const BYTE* bytes, UINT count)
{
    // For null both ends of the range are null, which gives an empty copy whatever the count says
    // and avoids arithmetic on a null pointer.
    m_bytes.assign(bytes, bytes == nullptr ? bytes : bytes + count);
    return S_OK;
}

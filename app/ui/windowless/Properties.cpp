/*
 * Implements the property bag and the scope list that travel with an event. Public setters funnel
 * through Set, which finds or makes the entry, lets a small writer fill it and then reports the
 * change. Getters look the entry up, check its kind and type, and either copy the value out or
 * lend a view of it. Failed VARIANT operations surface as CComError exceptions, while a missing or
 * mismatched entry is just a FALSE answer. Apart from the destructor, access to the entries and
 * pairs begins with a thread check.
 */
#include "app/ui/windowless/Properties.h"

#include <cstring>
#include <new>
#include <string>

using namespace platform::com;

namespace
{
void Check(HRESULT hr)
{
    if (FAILED(hr))
    {
        throw CComError(hr);
    }
}

constexpr DWORD kVariant = 1;
constexpr DWORD kBlock = 2;

// The count sits in the first four bytes and leaves itself out; memcpy reads it without assuming
// how the bytes are aligned.
DWORD BlockCount(const BYTE* block)
{
    DWORD count = 0;
    std::memcpy(&count, block, sizeof(count));
    return count;
}
} // namespace

CComError::CComError(HRESULT hr)
    : std::runtime_error("COM error " + std::to_string(static_cast<unsigned>(hr))), m_hr(hr)
{
}

// Kind 0 matches neither kind of getter, so an entry that has not been written yet answers as if
// it held nothing.
PropertyValue::PropertyValue() : pBlock(nullptr), dwKind(0)
{
    VariantInit(&value);
}

PropertyValue::PropertyValue(const PropertyValue& other) : pBlock(nullptr), dwKind(other.dwKind)
{
    VariantInit(&value);
    // A deep copy: a string gets its own allocation, so both entries can free theirs.
    Check(VariantCopy(&value, &other.value));
    if (other.pBlock)
    {
        // The count in front is copied too: a rectangle of 16 bytes takes 20.
        const std::size_t size = BlockCount(other.pBlock) + sizeof(DWORD);
        pBlock = new (std::nothrow) BYTE[size];
        if (pBlock)
        {
            std::memcpy(pBlock, other.pBlock, size);
        }
    }
}

PropertyValue::~PropertyValue()
{
    FreeBlock();
    // Called directly rather than through ClearVariant, which throws on failure; a destructor must
    // not.
    VariantClear(&value);
}

void PropertyValue::FreeBlock()
{
    delete[] pBlock;
    pBlock = nullptr;
}

void PropertyValue::ClearVariant()
{
    Check(VariantClear(&value));
}

CProperties::~CProperties()
{
    m_mapEntries.clear();
    // Reports the same id and code as Remove(-1). Named with its class because overrides of a
    // derived class can no longer run at this point.
    CProperties::OnPropertyChanged(-1, -1, 1);
}

void CProperties::OnPropertyChanged(INT, INT, INT) {}

std::map<INT, PropertyValue>& CProperties::Entries()
{
    CORVANA_CHECK_THREAD(m_thread);
    return m_mapEntries;
}

// Map entries do not move when others are added, so the pointer holds until this entry is removed.
PropertyValue* CProperties::Find(INT nId)
{
    auto found = Entries().find(nId);
    return found == m_mapEntries.end() ? nullptr : &found->second;
}

// An existing entry is handed to the writer as it is, so each writer must release what the old
// value held. The change is reported only after the write; a writer that throws skips the report.
template <class Write>
BOOL CProperties::Set(INT nId, Write write)
{
    auto [entry, inserted] = Entries().try_emplace(nId);
    write(entry->second);
    OnPropertyChanged(nId, -1, inserted ? 0 : 2);
    return inserted ? TRUE : FALSE;
}

BOOL CProperties::SetNumber(INT nId, VARTYPE vt, ULONGLONG number)
{
    return Set(nId,
               [&](PropertyValue& entry)
               {
                   // A change of type clears first, which frees a string the entry may hold. With
                   // the same type the number is simply overwritten.
                   if (entry.value.vt != vt)
                   {
                       entry.ClearVariant();
                       entry.value.vt = vt;
                   }
                   if (vt == VT_UI8)
                   {
                       entry.value.ullVal = number;
                   }
                   else
                   {
                       entry.value.ulVal = static_cast<ULONG>(number);
                   }
                   entry.FreeBlock();
                   entry.dwKind = kVariant;
               });
}

// With bNoBlock the entry exists but has no bytes: Has and the block getters answer TRUE and the
// output stays as it was. A cb of 0 without the flag stores a block holding just its count.
BOOL CProperties::SetBlock(INT nId, const void* pData, DWORD cb, bool bNoBlock)
{
    return Set(nId,
               [&](PropertyValue& entry)
               {
                   entry.FreeBlock();
                   if (!bNoBlock)
                   {
                       entry.pBlock = new (std::nothrow) BYTE[cb + sizeof(DWORD)];
                       if (entry.pBlock)
                       {
                           std::memcpy(entry.pBlock, &cb, sizeof(cb));
                           // With no bytes pData may be null, and memcpy must not be given a null
                           // pointer.
                           if (cb)
                           {
                               std::memcpy(entry.pBlock + sizeof(DWORD), pData, cb);
                           }
                       }
                   }
                   entry.ClearVariant();
                   entry.dwKind = kBlock;
               });
}

void CProperties::Remove(INT nId)
{
    // -1 stands for all entries, so an entry stored under -1 cannot be removed alone. The report
    // is sent even if nothing was there.
    if (nId == -1)
    {
        Entries().clear();
    }
    else
    {
        Entries().erase(nId);
    }
    OnPropertyChanged(nId, -1, 1);
}

BOOL CProperties::SetLogFont(INT nId, const LOGFONTW* pFont)
{
    return SetBlock(nId, pFont, sizeof(LOGFONTW), !pFont);
}

BOOL CProperties::SetRect(INT nId, const RECT* pRect)
{
    return SetBlock(nId, pRect, sizeof(RECT), !pRect);
}

BOOL CProperties::SetUInt(INT nId, const UINT* pValue)
{
    return SetNumber(nId, VT_UINT, pValue ? *pValue : 0);
}

BOOL CProperties::SetULong(INT nId, const ULONG* pValue)
{
    return SetNumber(nId, VT_UI4, pValue ? *pValue : 0);
}

BOOL CProperties::SetDWord(INT nId, const DWORD* pValue)
{
    return SetNumber(nId, VT_UI4, pValue ? *pValue : 0);
}

BOOL CProperties::SetUI8(INT nId, const INT* pValue)
{
    // Sign-extended: -1 keeps all 64 bits set.
    const LONGLONG wide = pValue ? *pValue : 0;
    return SetNumber(nId, VT_UI8, static_cast<ULONGLONG>(wide));
}

BOOL CProperties::SetString(INT nId, const WCHAR* const* pText)
{
    const WCHAR* text = pText ? *pText : nullptr;
    return Set(nId,
               [&](PropertyValue& entry)
               {
                   entry.ClearVariant();
                   entry.value.vt = VT_BSTR;
                   // Set before the allocation so that, if it fails and throws, the entry holds a
                   // null string that can still be cleared. A null text is stored this way too:
                   // Has answers TRUE, but GetString FALSE.
                   entry.value.bstrVal = nullptr;
                   if (text)
                   {
                       entry.value.bstrVal = SysAllocString(text);
                       if (!entry.value.bstrVal)
                       {
                           throw CComError(E_OUTOFMEMORY);
                       }
                   }
                   entry.FreeBlock();
                   entry.dwKind = kVariant;
               });
}

BOOL CProperties::SetBuffer(INT nId, const PropertyBuffer* pData)
{
    const DWORD cb = pData ? pData->cbLength : 0;
    const void* bytes = pData ? pData->pData : nullptr;
    // A length without bytes makes an entry without a block; a null pData or a length of 0 makes
    // an empty block.
    return SetBlock(nId, bytes, cb, cb != 0 && !bytes);
}

BOOL CProperties::SetVariant(INT nId, const VARIANT* pValue)
{
    return Set(nId,
               [&](PropertyValue& entry)
               {
                   if (pValue)
                   {
                       // VariantCopy releases the old content of its destination, so no separate
                       // clear is needed.
                       Check(VariantCopy(&entry.value, pValue));
                   }
                   else
                   {
                       entry.ClearVariant();
                   }
                   entry.FreeBlock();
                   entry.dwKind = kVariant;
               });
}

BOOL CProperties::Has(INT nId)
{
    return Find(nId) ? TRUE : FALSE;
}

INT CProperties::ReservedQuery(INT)
{
    return -1;
}

DWORD CProperties::GetReservedWord()
{
    return m_dwReserved;
}

BOOL CProperties::GetBlock(INT nId, void* pOut, DWORD cb)
{
    PropertyValue* entry = Find(nId);
    if (!entry || entry->dwKind != kBlock)
    {
        return FALSE;
    }
    // A block of another size is answered but not copied.
    if (entry->pBlock && BlockCount(entry->pBlock) == cb && pOut && cb)
    {
        std::memcpy(pOut, entry->pBlock + sizeof(DWORD), cb);
    }
    return TRUE;
}

BOOL CProperties::GetLogFont(INT nId, LOGFONTW* pOut)
{
    return GetBlock(nId, pOut, sizeof(LOGFONTW));
}

BOOL CProperties::GetRect(INT nId, RECT* pOut)
{
    return GetBlock(nId, pOut, sizeof(RECT));
}

BOOL CProperties::GetBuffer(INT nId, PropertyBuffer* pBuffer)
{
    // A null buffer turns the call into a test for a block entry.
    return GetBlock(nId, pBuffer ? pBuffer->pData : nullptr, pBuffer ? pBuffer->cbLength : 0);
}

BOOL CProperties::GetConverted(INT nId, VARTYPE vt, ULONG* pOut)
{
    PropertyValue* entry = Find(nId);
    if (!entry || entry->dwKind != kVariant)
    {
        return FALSE;
    }
    if (entry->value.vt == vt)
    {
        *pOut = entry->value.ulVal;
        return TRUE;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Converts into a temporary so the stored value keeps its type. A string "42" read as VT_UI4
    // gives 42, while text that is no number throws CComError.
    Check(VariantChangeType(&converted, &entry->value, 0, vt));
    *pOut = converted.ulVal;
    VariantClear(&converted);
    return TRUE;
}

BOOL CProperties::GetUInt(INT nId, UINT* pOut)
{
    ULONG value = 0;
    if (!GetConverted(nId, VT_UINT, &value))
    {
        return FALSE;
    }
    *pOut = value;
    return TRUE;
}

BOOL CProperties::GetULong(INT nId, ULONG* pOut)
{
    return GetConverted(nId, VT_UI4, pOut);
}

BOOL CProperties::GetULongExact(INT nId, ULONG* pOut)
{
    PropertyValue* entry = Find(nId);
    // No conversion here: a value stored by SetUInt has type VT_UINT and is refused, though
    // GetULong would accept it.
    if (!entry || entry->dwKind != kVariant || entry->value.vt != VT_UI4)
    {
        return FALSE;
    }
    *pOut = entry->value.ulVal;
    return TRUE;
}

BOOL CProperties::GetUI8(INT nId, INT* pOut)
{
    PropertyValue* entry = Find(nId);
    if (!entry || entry->dwKind != kVariant || entry->value.vt != VT_UI8)
    {
        return FALSE;
    }
    *pOut = static_cast<INT>(static_cast<ULONG>(entry->value.ullVal & 0xFFFFFFFFu));
    return TRUE;
}

BOOL CProperties::GetString(INT nId, const WCHAR** pOut)
{
    PropertyValue* entry = Find(nId);
    if (!entry || entry->dwKind != kVariant || entry->value.vt != VT_BSTR || !entry->value.bstrVal)
    {
        return FALSE;
    }
    *pOut = entry->value.bstrVal;
    return TRUE;
}

BOOL CProperties::GetVariant(INT nId, VARIANT* pOut)
{
    PropertyValue* entry = Find(nId);
    if (!entry || entry->dwKind != kVariant)
    {
        return FALSE;
    }
    // A view that shares what the bag holds: the caller must not clear it.
    std::memcpy(static_cast<void*>(pOut), &entry->value, sizeof(VARIANT));
    return TRUE;
}

std::vector<std::pair<INT, INT>>& CScopes::Pairs()
{
    CORVANA_CHECK_THREAD(m_thread);
    return m_pairs;
}

// Duplicates are kept by Add and the earliest wins here. A stored value of -1 looks the same as a
// missing id.
INT CScopes::Find(INT nScopeId)
{
    for (const auto& [id, value] : Pairs())
    {
        if (id == nScopeId)
        {
            return value;
        }
    }
    return -1;
}

INT CScopes::GetCount()
{
    return static_cast<INT>(Pairs().size());
}

INT CScopes::GetIdAt(INT nIndex)
{
    // As unsigned, a negative index becomes huge (-1 turns into 4294967295), so one comparison
    // guards both ends.
    return static_cast<UINT>(nIndex) < Pairs().size() ? m_pairs[static_cast<UINT>(nIndex)].first
                                                      : -1;
}

INT CScopes::GetValueAt(INT nIndex)
{
    return static_cast<UINT>(nIndex) < Pairs().size() ? m_pairs[static_cast<UINT>(nIndex)].second
                                                      : -1;
}

void CScopes::Add(INT nScopeId, INT nValue)
{
    Pairs().emplace_back(nScopeId, nValue);
}

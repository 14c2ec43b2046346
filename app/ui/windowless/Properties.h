#pragma once

// The two small containers every windowless event carries. The property
// bag holds typed values under 32-bit ids, read through IPropertiesQuery
// and written through IPropertiesModify; a value is either a VARIANT or a
// block of bytes (a rectangle, a font, a buffer). The scope list holds
// (scope id, value) pairs in the order they were added, saying where the
// event happened in the objects that forwarded it. Neither is copied as a
// whole, and neither is used off the user-interface thread.

#include "platform/com/variant.h"
#include "platform/sync/thread_checker.h"
#include "platform/ui/gdi_types.h"

#include <map>
#include <stdexcept>
#include <vector>

// A failed conversion or copy of a value, with its HRESULT.
class CComError : public std::runtime_error
{
public:
    explicit CComError(HRESULT hr);
    [[nodiscard]] HRESULT Error() const { return m_hr; }

private:
    HRESULT m_hr;
};

struct PropertyBuffer
{
    void* pData;
    DWORD cbLength;
};

// One entry: a VARIANT (kind 1) or a block (kind 2: a 32-bit byte count
// and the bytes); kind 0 while just made.
struct PropertyValue
{
    PropertyValue();
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue&) = delete;
    ~PropertyValue();

    void FreeBlock();
    void ClearVariant();

    VARIANT value;
    BYTE* pBlock;
    DWORD dwKind;
};

class IPropertiesQuery
{
public:
    virtual BOOL Has(INT nId) = 0;
    virtual INT ReservedQuery(INT nId) = 0;
    virtual DWORD GetReservedWord() = 0;
    virtual BOOL GetLogFont(INT nId, LOGFONTW* pOut) = 0;
    virtual BOOL GetRect(INT nId, RECT* pOut) = 0;
    virtual BOOL GetUInt(INT nId, UINT* pOut) = 0;
    virtual BOOL GetULong(INT nId, ULONG* pOut) = 0;
    virtual BOOL GetULongExact(INT nId, ULONG* pOut) = 0;
    virtual BOOL GetUI8(INT nId, INT* pOut) = 0;
    virtual BOOL GetString(INT nId, const WCHAR** pOut) = 0;
    virtual BOOL GetBuffer(INT nId, PropertyBuffer* pBuffer) = 0;
    virtual BOOL GetVariant(INT nId, VARIANT* pOut) = 0;

protected:
    ~IPropertiesQuery() = default;
};

class IPropertiesModify
{
public:
    virtual void Remove(INT nId) = 0;
    virtual BOOL SetLogFont(INT nId, const LOGFONTW* pFont) = 0;
    virtual BOOL SetRect(INT nId, const RECT* pRect) = 0;
    virtual BOOL SetUInt(INT nId, const UINT* pValue) = 0;
    virtual BOOL SetULong(INT nId, const ULONG* pValue) = 0;
    virtual BOOL SetDWord(INT nId, const DWORD* pValue) = 0;
    virtual BOOL SetUI8(INT nId, const INT* pValue) = 0;
    // The address of a text pointer (a string object starting with it).
    virtual BOOL SetString(INT nId, const WCHAR* const* pText) = 0;
    virtual BOOL SetBuffer(INT nId, const PropertyBuffer* pData) = 0;
    virtual BOOL SetVariant(INT nId, const VARIANT* pValue) = 0;

protected:
    ~IPropertiesModify() = default;
};

// Setters answer TRUE when they made the entry, FALSE when they
// overwrote one (not a failure). Getters answer FALSE and leave the
// output alone for an id without an entry or of the other kind.
class CProperties : public IPropertiesQuery, public IPropertiesModify
{
public:
    CProperties() = default;
    virtual ~CProperties();
    CProperties(const CProperties&) = delete;
    CProperties& operator=(const CProperties&) = delete;

    BOOL Has(INT nId) override;
    INT ReservedQuery(INT nId) override;
    DWORD GetReservedWord() override;
    BOOL GetLogFont(INT nId, LOGFONTW* pOut) override;
    BOOL GetRect(INT nId, RECT* pOut) override;
    BOOL GetUInt(INT nId, UINT* pOut) override;
    BOOL GetULong(INT nId, ULONG* pOut) override;
    BOOL GetULongExact(INT nId, ULONG* pOut) override;
    BOOL GetUI8(INT nId, INT* pOut) override;
    BOOL GetString(INT nId, const WCHAR** pOut) override;
    BOOL GetBuffer(INT nId, PropertyBuffer* pBuffer) override;
    BOOL GetVariant(INT nId, VARIANT* pOut) override;
    // Called by every modify operation: code 0 added, 1 removed, 2 overwritten.
    virtual void OnPropertyChanged(INT nId, INT nSecond, INT nCode);

    void Remove(INT nId) override;
    BOOL SetLogFont(INT nId, const LOGFONTW* pFont) override;
    BOOL SetRect(INT nId, const RECT* pRect) override;
    BOOL SetUInt(INT nId, const UINT* pValue) override;
    BOOL SetULong(INT nId, const ULONG* pValue) override;
    BOOL SetDWord(INT nId, const DWORD* pValue) override;
    BOOL SetUI8(INT nId, const INT* pValue) override;
    BOOL SetString(INT nId, const WCHAR* const* pText) override;
    BOOL SetBuffer(INT nId, const PropertyBuffer* pData) override;
    BOOL SetVariant(INT nId, const VARIANT* pValue) override;

private:
    template <class Write>
    BOOL Set(INT nId, Write write);
    BOOL SetNumber(INT nId, VARTYPE vt, ULONGLONG value);
    BOOL SetBlock(INT nId, const void* pData, DWORD cb, bool bNoBlock);
    BOOL GetBlock(INT nId, void* pOut, DWORD cb);
    BOOL GetConverted(INT nId, VARTYPE vt, ULONG* pOut);
    PropertyValue* Find(INT nId);
    // The entries, on the one thread that uses the bag.
    std::map<INT, PropertyValue>& Entries();

    DWORD m_dwReserved = 0;
    std::map<INT, PropertyValue> m_mapEntries;
    platform::sync::ThreadChecker m_thread;
};

class IScopes
{
public:
    // The value of the first pair with the id, or -1.
    virtual INT Find(INT nScopeId) = 0;
    virtual INT GetCount() = 0;
    virtual INT GetIdAt(INT nIndex) = 0;
    virtual INT GetValueAt(INT nIndex) = 0;
    virtual void Add(INT nScopeId, INT nValue) = 0;

protected:
    ~IScopes() = default;
};

class CScopes : public IScopes
{
public:
    INT Find(INT nScopeId) override;
    INT GetCount() override;
    INT GetIdAt(INT nIndex) override;
    INT GetValueAt(INT nIndex) override;
    void Add(INT nScopeId, INT nValue) override;

private:
    // The pairs, on the one thread that uses the list.
    std::vector<std::pair<INT, INT>>& Pairs();

    std::vector<std::pair<INT, INT>> m_pairs;
    platform::sync::ThreadChecker m_thread;
};

#pragma once

// The nodes of the n-dimensional records. CNDimValue does the generic work
// of a node (kind checks, reading and writing leaves, the query subscripts,
// stepping to a child and making it when a write may) over hooks that the
// two kinds of node fill: CCompoundValue, an owned, writable node, and
// CJsonValue, a read-only view of a value inside a parsed JSON document.

#include "lib/agentclients/hostagent/NDimRecord.h"

#include <json/json.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Hostchat
{
class INDimValue
{
public:
    virtual ~INDimValue() = default;
    virtual int GetKind() const = 0;
    virtual bool IsKind(int requested) const = 0;
    virtual int GetValue(VARIANT* out) = 0;
    virtual int SetValue(const VARIANT* in) = 0;
    virtual int QueryProperty(VARIANT* out, const NDimSubscript& subscript) = 0;
    virtual INDimValue* Step(bool queryOnly, int kind, const NDimSubscript& subscript) = 0;
};

class CNDimValue : public INDimValue
{
public:
    bool IsKind(int requested) const override;
    int GetValue(VARIANT* out) override;
    int SetValue(const VARIANT* in) override;
    int QueryProperty(VARIANT* out, const NDimSubscript& subscript) override;
    INDimValue* Step(bool queryOnly, int kind, const NDimSubscript& subscript) override;

protected:
    virtual int ReadValue(VARIANT* out) = 0;
    virtual int WriteValue(const VARIANT* in) = 0;
    virtual int CountChildren(std::uint32_t* out) = 0;
    virtual int KeyOfIndex(BSTR* out, std::uint32_t index) = 0;
    virtual CNDimValue* ChildByName(const WCHAR* name) = 0;
    virtual CNDimValue* AddNamedChild(const WCHAR* name, int kind) = 0;
    virtual CNDimValue* ChildAt(std::uint32_t index) = 0;
    virtual CNDimValue* AppendChild(int kind) = 0;
    virtual bool IsReadOnly() const = 0;
};

class CCompoundValue : public CNDimValue
{
public:
    explicit CCompoundValue(int kind);
    ~CCompoundValue() override;
    // A node of kind 1, 2 or 3; null for any other kind.
    static std::unique_ptr<CCompoundValue> Make(int kind);
    int GetKind() const override { return m_nKind; }

protected:
    int ReadValue(VARIANT* out) override;
    int WriteValue(const VARIANT* in) override;
    int CountChildren(std::uint32_t* out) override;
    int KeyOfIndex(BSTR* out, std::uint32_t index) override;
    CNDimValue* ChildByName(const WCHAR* name) override;
    CNDimValue* AddNamedChild(const WCHAR* name, int kind) override;
    CNDimValue* ChildAt(std::uint32_t index) override;
    CNDimValue* AppendChild(int kind) override;
    bool IsReadOnly() const override { return false; }

private:
    int m_nKind;
    VARIANT m_value;
    // Names order by UTF-16 code units, as std::u16string compares.
    std::map<std::u16string, std::unique_ptr<CCompoundValue>> m_named;
    std::vector<std::unique_ptr<CCompoundValue>> m_indexed;
};

// A view never changes its document: a missing member is no child.
class CJsonValue : public CNDimValue
{
public:
    explicit CJsonValue(const Json::Value* value) : m_pValue(value) {}
    int GetKind() const override;

protected:
    int ReadValue(VARIANT* out) override;
    int WriteValue(const VARIANT*) override { return 0; }
    int CountChildren(std::uint32_t* out) override;
    int KeyOfIndex(BSTR* out, std::uint32_t index) override;
    CNDimValue* ChildByName(const WCHAR* name) override;
    CNDimValue* AddNamedChild(const WCHAR*, int) override { return nullptr; }
    CNDimValue* ChildAt(std::uint32_t index) override;
    CNDimValue* AppendChild(int) override { return nullptr; }
    bool IsReadOnly() const override { return true; }

private:
    const Json::Value* m_pValue;
    // Member names in the document's order (ascending UTF-8 bytes), made
    // on first use.
    std::vector<std::u16string> m_names;
    bool m_bNamesMade = false;
    // One view per child asked for, kept with this one.
    std::map<std::string, std::unique_ptr<CJsonValue>> m_memberViews;
    std::map<std::uint32_t, std::unique_ptr<CJsonValue>> m_elementViews;
};
} // namespace Hostchat

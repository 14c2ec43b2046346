/*
 * Shows a parsed JSON document as a tree of record nodes. Each CJsonValue points at one value
 * inside the document, and ChildByName and ChildAt make a child's view on first request and keep
 * it in the parent, so a repeated lookup returns the same pointer. The views hold plain pointers,
 * so the document has to outlive them and keep its shape. Scalars are copied out as VARIANTs by
 * ReadValue, names as BSTRs by KeyOfIndex.
 */
#include "lib/agentclients/hostagent/NDimValue.h"
#include "platform/base/text.h"

#include <limits>

namespace Hostchat
{
// An empty array or object still counts as an inner node; JSON null falls to the default and is a
// leaf.
int CJsonValue::GetKind() const
{
    switch (m_pValue->type())
    {
    case Json::arrayValue:
        return enumNDimNodeKind_Indexed;
    case Json::objectValue:
        return enumNDimNodeKind_Named;
    default:
        return enumNDimNodeKind_Leaf;
    }
}

int CJsonValue::ReadValue(VARIANT* out)
{
    platform::com::VariantInit(out);
    const Json::Value& value = *m_pValue;
    switch (value.type())
    {
    // JSON null is a successful read that leaves VT_EMPTY, so only the return value tells it from
    // a failure.
    case Json::nullValue:
        return 1;
    case Json::intValue:
    {
        // 32-bit integers stay VT_INT; wider ones keep every bit.
        const Json::Int64 number = value.asInt64();
        // For example, -3000000000 lies below the INT minimum of -2147483648 and goes out as
        // VT_I8.
        if (number >= std::numeric_limits<INT>::min() && number <= std::numeric_limits<INT>::max())
        {
            out->vt = VT_INT;
            out->intVal = static_cast<INT>(number);
        }
        else
        {
            out->vt = VT_I8;
            out->llVal = number;
        }
        return 1;
    }
    case Json::uintValue:
    {
        const Json::UInt64 number = value.asUInt64();
        if (number <= std::numeric_limits<UINT>::max())
        {
            out->vt = VT_UINT;
            out->uintVal = static_cast<UINT>(number);
        }
        else
        {
            out->vt = VT_UI8;
            out->ullVal = number;
        }
        return 1;
    }
    case Json::realValue:
        out->vt = VT_R8;
        out->dblVal = value.asDouble();
        return 1;
    case Json::stringValue:
    {
        const char* begin = nullptr;
        const char* end = nullptr;
        // Taking both ends keeps text after an embedded NUL, which a C string would cut off.
        value.getString(&begin, &end);
        const std::u16string text = platform::base::Utf8ToUtf16(
            std::string_view(begin, static_cast<std::size_t>(end - begin)));
        BSTR copy = platform::com::AllocBstr(text);
        // The type is set after this check, so a failed allocation leaves out as VT_EMPTY with
        // nothing to free.
        if (!copy)
        {
            return 0;
        }
        out->vt = VT_BSTR;
        out->bstrVal = copy;
        return 1;
    }
    case Json::booleanValue:
        out->vt = VT_BOOL;
        out->boolVal = value.asBool() ? VARIANT_TRUE : VARIANT_FALSE;
        return 1;
    default:
        return 0;
    }
}

int CJsonValue::CountChildren(std::uint32_t* out)
{
    if (GetKind() == enumNDimNodeKind_Leaf)
    {
        return 0;
    }
    *out = m_pValue->size();
    return 1;
}

int CJsonValue::KeyOfIndex(BSTR* out, std::uint32_t index)
{
    if (!m_pValue->isObject())
    {
        return 0;
    }
    // getMemberNames builds a new list on each call, so the converted names are kept; a walk over
    // all positions then converts them once.
    if (!m_bNamesMade)
    {
        for (const std::string& name : m_pValue->getMemberNames())
        {
            m_names.push_back(platform::base::Utf8ToUtf16(name));
        }
        m_bNamesMade = true;
    }
    // The walks ask by the count; the list is never indexed past its end.
    if (index >= m_names.size())
    {
        return 0;
    }
    *out = platform::com::AllocBstr(m_names[index]);
    return *out ? 1 : 0;
}

CNDimValue* CJsonValue::ChildByName(const WCHAR* name)
{
    if (!m_pValue->isObject())
    {
        return nullptr;
    }
    const std::string key = platform::base::Utf16ToUtf8(name);
    auto cached = m_memberViews.find(key);
    if (cached != m_memberViews.end())
    {
        return cached->second.get();
    }
    // A lookup that cannot insert: asking for a missing member leaves the
    // document as it was.
    const Json::Value* member = m_pValue->find(key.data(), key.data() + key.size());
    if (!member)
    {
        return nullptr;
    }
    return m_memberViews.emplace(key, std::make_unique<CJsonValue>(member)).first->second.get();
}

CNDimValue* CJsonValue::ChildAt(std::uint32_t index)
{
    // The bounds check has to come first: jsoncpp's const operator[] answers a missing index with
    // a shared null value, which would pass for a real element.
    if (!m_pValue->isArray() || index >= m_pValue->size())
    {
        return nullptr;
    }
    auto cached = m_elementViews.find(index);
    if (cached != m_elementViews.end())
    {
        return cached->second.get();
    }
    const Json::Value* element = &(*m_pValue)[static_cast<Json::ArrayIndex>(index)];
    return m_elementViews.emplace(index, std::make_unique<CJsonValue>(element)).first->second.get();
}
} // namespace Hostchat

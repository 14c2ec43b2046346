/*
 * Implements one node of a value tree: a variant of its own plus, depending on its kind, children
 * found by name or by position. A node owns its children, so destroying it frees the whole
 * subtree, and the child pointers handed out are borrowed. The int results are 1 for success and 0
 * for failure.
 */
#include "lib/agentclients/hostagent/NDimValue.h"

#include <iterator>
#include <new>

namespace Hostchat
{
CCompoundValue::CCompoundValue(int kind) : m_nKind(kind)
{
    platform::com::VariantInit(&m_value);
}

CCompoundValue::~CCompoundValue()
{
    platform::com::VariantClear(&m_value);
}

std::unique_ptr<CCompoundValue> CCompoundValue::Make(int kind)
{
    if (kind != enumNDimNodeKind_Named && kind != enumNDimNodeKind_Indexed &&
        kind != enumNDimNodeKind_Leaf)
    {
        return nullptr;
    }
    // Null means an unknown kind or no memory; the two functions that add children pass either on
    // as null.
    return std::unique_ptr<CCompoundValue>(new (std::nothrow) CCompoundValue(kind));
}

int CCompoundValue::ReadValue(VARIANT* out)
{
    // The caller's variant is overwritten, not released.
    platform::com::VariantInit(out);
    return SUCCEEDED(platform::com::VariantCopy(out, &m_value)) ? 1 : 0;
}

int CCompoundValue::WriteValue(const VARIANT* in)
{
    // Copying first keeps the old value when the copy fails, and lets the input be this node's own
    // variant. The plain assignment then hands the copy's contents to m_value, so the local must
    // not be cleared.
    VARIANT copy;
    platform::com::VariantInit(&copy);
    if (FAILED(platform::com::VariantCopy(&copy, in)))
    {
        return 0;
    }
    platform::com::VariantClear(&m_value);
    m_value = copy;
    return 1;
}

int CCompoundValue::CountChildren(std::uint32_t* out)
{
    switch (m_nKind)
    {
    case enumNDimNodeKind_Named:
        *out = static_cast<std::uint32_t>(m_named.size());
        return 1;
    case enumNDimNodeKind_Indexed:
        *out = static_cast<std::uint32_t>(m_indexed.size());
        return 1;
    default:
        return 0;
    }
}

int CCompoundValue::KeyOfIndex(BSTR* out, std::uint32_t index)
{
    if (m_nKind != enumNDimNodeKind_Named || index >= m_named.size())
    {
        return 0;
    }
    *out = platform::com::AllocBstr(std::next(m_named.begin(), index)->first);
    return *out ? 1 : 0;
}

CNDimValue* CCompoundValue::ChildByName(const WCHAR* name)
{
    auto found = m_named.find(name);
    return found == m_named.end() ? nullptr : found->second.get();
}

CNDimValue* CCompoundValue::AddNamedChild(const WCHAR* name, int kind)
{
    std::unique_ptr<CCompoundValue> child = Make(kind);
    if (!child)
    {
        return nullptr;
    }
    // A name already present keeps its old child: emplace drops the new one and the existing node
    // is returned, whatever kind was asked for.
    return m_named.emplace(name, std::move(child)).first->second.get();
}

CNDimValue* CCompoundValue::ChildAt(std::uint32_t index)
{
    return index < m_indexed.size() ? m_indexed[index].get() : nullptr;
}

CNDimValue* CCompoundValue::AppendChild(int kind)
{
    std::unique_ptr<CCompoundValue> child = Make(kind);
    if (!child)
    {
        return nullptr;
    }
    m_indexed.push_back(std::move(child));
    return m_indexed.back().get();
}
} // namespace Hostchat

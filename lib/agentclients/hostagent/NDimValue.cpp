/*
 * Answers requests on a record node by its kind and leaves storage to the protected hooks. Reads,
 * writes and steps check the kind before they reach the hook that touches the data, and writes
 * also need a node that is not read-only. QueryProperty tells about a node, while Step moves to a
 * child. Failure comes back as 0 or a null pointer, and QueryProperty then leaves the caller's
 * VARIANT as it was.
 */
#include "lib/agentclients/hostagent/NDimValue.h"

namespace Hostchat
{
bool CNDimValue::IsKind(int requested) const
{
    const int kind = GetKind();
    switch (requested)
    {
    case enumNDimNodeKind_Inner:
        return kind == enumNDimNodeKind_Named || kind == enumNDimNodeKind_Indexed;
    case enumNDimNodeKind_Any:
        return kind != 0;
    default:
        return kind == requested;
    }
}

int CNDimValue::GetValue(VARIANT* out)
{
    return GetKind() == enumNDimNodeKind_Leaf && out ? ReadValue(out) : 0;
}

int CNDimValue::SetValue(const VARIANT* in)
{
    return !IsReadOnly() && GetKind() == enumNDimNodeKind_Leaf && in ? WriteValue(in) : 0;
}

int CNDimValue::QueryProperty(VARIANT* out, const NDimSubscript& subscript)
{
    if (!out)
    {
        return 0;
    }
    switch (subscript.type & 0xFFFF0000)
    {
    case NDIM_SUBSCRIPT_COUNT:
    {
        std::uint32_t count = 0;
        if (!CountChildren(&count))
        {
            return 0;
        }
        // VariantInit overwrites without releasing, so the VARIANT passed in must not own a string
        // at this point.
        platform::com::VariantInit(out);
        out->vt = VT_UI4;
        out->ulVal = count;
        return 1;
    }
    case NDIM_SUBSCRIPT_TYPE:
    {
        const int kind = GetKind();
        platform::com::VariantInit(out);
        out->vt = VT_UI4;
        // A leaf answers 0 instead of its kind number; NDimWalk passes this on as the marker that
        // ends a leaf's path.
        out->ulVal = kind == enumNDimNodeKind_Leaf ? 0 : static_cast<ULONG>(kind);
        return 1;
    }
    case NDIM_SUBSCRIPT_KEY_OF_INDEX & 0xFFFF0000:
    {
        if ((subscript.type & 0xFFFF) != NDIM_SUBSCRIPT_INDEX ||
            GetKind() != enumNDimNodeKind_Named)
        {
            return 0;
        }
        BSTR name = nullptr;
        if (!KeyOfIndex(&name, static_cast<std::uint32_t>(subscript.value)))
        {
            return 0;
        }
        platform::com::VariantInit(out);
        out->vt = VT_BSTR;
        // The BSTR moves into the VARIANT without a copy, so clearing the VARIANT frees it.
        out->bstrVal = name;
        return 1;
    }
    default:
        return 0;
    }
}

INDimValue* CNDimValue::Step(bool queryOnly, int kind, const NDimSubscript& subscript)
{
    // High bits belong to the query subscripts, which describe a node and lead to no child.
    if ((subscript.type & 0xFFFF0000) != 0)
    {
        return nullptr;
    }
    CNDimValue* child = nullptr;
    switch (subscript.type)
    {
    case NDIM_SUBSCRIPT_NAME:
    {
        const auto* name = reinterpret_cast<const WCHAR*>(subscript.value);
        if (GetKind() != enumNDimNodeKind_Named || !name)
        {
            return nullptr;
        }
        child = ChildByName(name);
        if (!child && !queryOnly && !IsReadOnly())
        {
            child = AddNamedChild(name, kind);
        }
        break;
    }
    case NDIM_SUBSCRIPT_INDEX:
    {
        std::uint32_t count = 0;
        if (GetKind() != enumNDimNodeKind_Indexed || !CountChildren(&count))
        {
            return nullptr;
        }
        // With two children, 0 and 1 find one, 2 appends during a write, and 3 gives null, so no
        // gap can arise.
        if (subscript.value < count)
        {
            child = ChildAt(static_cast<std::uint32_t>(subscript.value));
        }
        else if (subscript.value == count && !queryOnly && !IsReadOnly())
        {
            // Sequences grow only at their end.
            child = AppendChild(kind);
        }
        break;
    }
    default:
        return nullptr;
    }
    return child && child->IsKind(kind) ? child : nullptr;
}
} // namespace Hostchat

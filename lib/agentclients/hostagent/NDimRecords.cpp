#include "lib/agentclients/hostagent/NDimRecords.h"

#include <new>

namespace Hostchat
{
namespace
{
struct StepRule
{
    int kind;
    bool stops;
};

// The kind the node at a position must have, and whether the walk stops
// there, by the subscript at that position.
StepRule RuleFor(const NDimSubscript& subscript)
{
    switch (subscript.type)
    {
    case NDIM_SUBSCRIPT_NAME:
        return {enumNDimNodeKind_Named, false};
    case NDIM_SUBSCRIPT_INDEX:
        return {enumNDimNodeKind_Indexed, false};
    case NDIM_SUBSCRIPT_COUNT:
        return {enumNDimNodeKind_Inner, true};
    case NDIM_SUBSCRIPT_TYPE:
        return {enumNDimNodeKind_Any, true};
    case NDIM_SUBSCRIPT_KEY_OF_INDEX:
        return {enumNDimNodeKind_Inner, true};
    default:
        // A key-of-index step by name stops at a named node and then fails;
        // anything else asks for a kind no node has.
        if ((subscript.type & 0xFFFF0000) == (NDIM_SUBSCRIPT_KEY_OF_INDEX & 0xFFFF0000) &&
            (subscript.type & 0xFFFF) == NDIM_SUBSCRIPT_NAME)
        {
            return {enumNDimNodeKind_Named, true};
        }
        return {0, true};
    }
}
} // namespace

int CNDimRecord::Query(VARIANT* out, std::uint32_t n, const NDimSubscript* path)
{
    return Walk(true, out, nullptr, n, path);
}

int CNDimRecord::Modify(const VARIANT* in, std::uint32_t n, const NDimSubscript* path)
{
    return Walk(false, nullptr, in, n, path);
}

int CNDimRecord::Walk(bool queryOnly, VARIANT* out, const VARIANT* in, std::uint32_t n,
                      const NDimSubscript* path)
{
    if (n == 0 || !path)
    {
        return 0;
    }
    INDimValue* node = nullptr;
    for (std::uint32_t i = 0;; ++i)
    {
        const StepRule rule = i < n ? RuleFor(path[i]) : StepRule{enumNDimNodeKind_Leaf, true};
        if (rule.kind == 0)
        {
            return 0;
        }
        node = i == 0 ? GetRoot(queryOnly, rule.kind, path[0])
                      : node->Step(queryOnly, rule.kind, path[i - 1]);
        if (!node)
        {
            return 0;
        }
        if (!rule.stops)
        {
            continue;
        }
        if (i == n)
        {
            return queryOnly ? node->GetValue(out) : node->SetValue(in);
        }
        return queryOnly ? node->QueryProperty(out, path[i]) : 0;
    }
}

INDimValue* CCompoundRecord::GetRoot(bool queryOnly, int kind, const NDimSubscript& first)
{
    const bool ordinaryStep =
        first.type == NDIM_SUBSCRIPT_NAME || first.type == NDIM_SUBSCRIPT_INDEX;
    if (!m_pRoot && !queryOnly && ordinaryStep)
    {
        m_pRoot = CCompoundValue::Make(kind);
    }
    return m_pRoot && m_pRoot->IsKind(kind) ? m_pRoot.get() : nullptr;
}

std::unique_ptr<CJsonRecord> CJsonRecord::Parse(std::string_view text)
{
    // JSON as RFC 8259 has it: no comments, no trailing commas, and one
    // value only (bytes after it make the text no JSON). Any value may be
    // the root.
    Json::CharReaderBuilder builder;
    builder["allowComments"] = false;
    builder["allowTrailingCommas"] = false;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value document;
    std::string errors;
    try
    {
        if (!reader->parse(text.data(), text.data() + text.size(), &document, &errors))
        {
            return nullptr;
        }
    }
    catch (const std::exception&)
    {
        // Nesting past the reader's limit.
        return nullptr;
    }
    return std::unique_ptr<CJsonRecord>(new (std::nothrow) CJsonRecord(std::move(document)));
}

INDimValue* CJsonRecord::GetRoot(bool, int kind, const NDimSubscript&)
{
    if (!m_pRoot)
    {
        m_pRoot = std::make_unique<CJsonValue>(&m_document);
    }
    return m_pRoot->IsKind(kind) ? m_pRoot.get() : nullptr;
}
} // namespace Hostchat

#pragma once

// The two records: CCompoundRecord, owned and writable, whose root comes
// into being with the first write and keeps the kind that write asked for;
// and CJsonRecord, a read-only record over a parsed JSON document that it
// owns. Both walk a path the same way (CNDimRecord): every step asks for the
// kind of node the next subscript needs, and a write makes missing nodes,
// appending to sequences only at their end and never replacing a node of
// another kind. Neither locks: one thread uses a record at a time.

#include "lib/agentclients/hostagent/NDimValue.h"

#include <memory>
#include <string_view>

namespace Hostchat
{
class CNDimRecord : public INDimRecord
{
public:
    int Query(VARIANT* out, std::uint32_t n, const NDimSubscript* path) override;
    int Modify(const VARIANT* in, std::uint32_t n, const NDimSubscript* path) override;

protected:
    virtual INDimValue* GetRoot(bool queryOnly, int kind, const NDimSubscript& first) = 0;

private:
    int Walk(bool queryOnly, VARIANT* out, const VARIANT* in, std::uint32_t n,
             const NDimSubscript* path);
};

class CCompoundRecord : public CNDimRecord
{
protected:
    INDimValue* GetRoot(bool queryOnly, int kind, const NDimSubscript& first) override;

private:
    std::unique_ptr<CCompoundValue> m_pRoot;
};

class CJsonRecord : public CNDimRecord
{
public:
    explicit CJsonRecord(Json::Value document) : m_document(std::move(document)) {}
    // Null when the bytes are not one JSON text.
    static std::unique_ptr<CJsonRecord> Parse(std::string_view text);

protected:
    INDimValue* GetRoot(bool queryOnly, int kind, const NDimSubscript& first) override;

private:
    Json::Value m_document;
    std::unique_ptr<CJsonValue> m_pRoot;
};
} // namespace Hostchat

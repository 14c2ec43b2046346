#pragma once

// How one agent command turns into bytes and back: the command text (a
// small JSON object naming the method, the path, how the body is built and
// how the reply is read) is parsed into a record; the command's fixed form
// fields are copied into the caller's parameter record; the parameter
// record's "FORM" branch becomes an application/x-www-form-urlencoded body;
// a JSON reply becomes a record, transposed for "WifiScan". The objects
// carry no data and live for one use.

#include "lib/agentclients/hostagent/NDimRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A byte buffer the holder owns; data is null when length is 0.
struct NDimBuffer
{
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

namespace Hostchat
{
// Replaces the buffer's bytes (freeing the old ones) with a copy of text.
void AssignBuffer(NDimBuffer& buffer, std::string_view text);
void FreeBuffer(NDimBuffer& buffer);

class INDimMarshaler
{
public:
    virtual ~INDimMarshaler() = default;
    virtual int Marshal(INDimRecord* record, NDimBuffer* body) = 0;
};

class INDimUnmarshaler
{
public:
    virtual ~INDimUnmarshaler() = default;
    virtual int Unmarshal(const NDimBuffer* data, INDimRecord** record) = 0;
};

class INDimTransformer
{
public:
    virtual ~INDimTransformer() = default;
    virtual int Transform(INDimRecord** record, const std::int32_t* parameter) = 0;
};

// record["FORM"][name] in name order as name=value pairs joined by "&";
// names go out as they are, values percent-encoded. 0 when a field is no
// leaf or its value has no text form.
class CFormMarshaler : public INDimMarshaler
{
public:
    int Marshal(INDimRecord* record, NDimBuffer* body) override;
};

// Always 1; *record is a new JSON record, or null when the bytes are not JSON.
class CJsonUnmarshaler : public INDimUnmarshaler
{
public:
    int Unmarshal(const NDimBuffer* data, INDimRecord** record) override;
};

class CTransposeTransformer : public INDimTransformer
{
public:
    int Transform(INDimRecord** record, const std::int32_t* parameter) override;
};

// Every UTF-8 byte but ASCII letters and digits becomes %XX (upper case).
std::string PercentEncode(std::string_view utf8);

// A one-subscript text field of a record, when it is a non-null VT_BSTR.
std::optional<std::u16string> TextField(INDimRecord* record, const char16_t* name);
bool FieldIs(INDimRecord* record, const char16_t* name, std::u16string_view value);

// Copies command["FORM"][name] to parameters["FORM"][name] for every name;
// false when a field could not be stored.
[[nodiscard]] bool CopyCommandFormFields(INDimRecord* command, INDimRecord* parameters);
} // namespace Hostchat

/*
 * Converts between records and the bytes of an HTTP exchange. Fields are reached by path through
 * the NDimRecord functions, while a reply is parsed by CJsonRecord directly. CopyCommandFormFields
 * has to run before CFormMarshaler::Marshal if the command's own fields are to reach the body.
 * Body buffers are malloc memory, replaced through AssignBuffer and released through FreeBuffer.
 */
#include "lib/agentclients/hostagent/Marshalers.h"

#include "lib/agentclients/hostagent/NDimRecordExports.h"
#include "lib/agentclients/hostagent/NDimRecords.h"
#include "platform/base/case.h"
#include "platform/base/percent_encoding.h"
#include "platform/base/text.h"

#include <cstdlib>
#include <cstring>

namespace Hostchat
{
namespace
{
const NDimSubscript kForm[] = {NDimName(u"FORM")};

// The value of record["FORM"][name].
bool QueryFormField(INDimRecord* record, BSTR name, VARIANT* out)
{
    const NDimSubscript path[] = {NDimName(u"FORM"), NDimName(name)};
    return NDimRecordQuery(record, out, 2, path) != 0;
}
} // namespace

// Resetting both members makes a second call harmless, since free accepts null.
void FreeBuffer(NDimBuffer& buffer)
{
    std::free(buffer.data);
    buffer.data = nullptr;
    buffer.length = 0;
}

// The old bytes go first, so text must not point into the same buffer. The length is set after the
// copy, which keeps it 0 whenever data is null.
void AssignBuffer(NDimBuffer& buffer, std::string_view text)
{
    FreeBuffer(buffer);
    if (text.empty())
    {
        return;
    }
    buffer.data = static_cast<std::uint8_t*>(std::malloc(text.size()));
    if (buffer.data)
    {
        std::memcpy(buffer.data, text.data(), text.size());
        buffer.length = static_cast<std::uint32_t>(text.size());
    }
}

std::string PercentEncode(std::string_view utf8)
{
    return platform::base::PercentEncode(utf8);
}

// Builds the whole text before touching body, so a failed field leaves the old buffer as it was.
// With FORM holding a = 1 and b = "x y", the result is a=1&b=x%20y.
int CFormMarshaler::Marshal(INDimRecord* record, NDimBuffer* body)
{
    std::uint32_t count = 0;
    // A record without form fields makes an empty body.
    if (record && !NDimRecordCount(record, &count, 1, kForm))
    {
        count = 0;
    }
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        platform::com::Bstr name;
        if (!NDimRecordKeyOfIndex(record, name.Receive(), i, 1, kForm))
        {
            return 0;
        }
        platform::com::Variant value;
        platform::com::Variant asText;
        // A field that is no leaf, or a value with no text form, fails the command.
        if (!QueryFormField(record, name.Get(), value.Get()) ||
            FAILED(platform::com::VariantChangeType(asText.Get(), &*value, 0, VT_BSTR)))
        {
            return 0;
        }
        text += platform::base::Utf16ToUtf8(name.View());
        text += '=';
        text +=
            PercentEncode(platform::base::Utf16ToUtf8(platform::com::BstrView(asText->bstrVal)));
        // Written between pairs only: with two fields, i = 0 adds the separator and i = 1 does
        // not.
        if (i + 1 < count)
        {
            text += '&';
        }
    }
    AssignBuffer(*body, text);
    return 1;
}

// A missing buffer is parsed as empty text, which is not JSON. Since the return value does not
// report that, the caller has to test *record for null.
int CJsonUnmarshaler::Unmarshal(const NDimBuffer* data, INDimRecord** record)
{
    const std::string_view text =
        data && data->data
            ? std::string_view(reinterpret_cast<const char*>(data->data), data->length)
            : std::string_view();
    *record = CJsonRecord::Parse(text).release();
    return 1;
}

// On failure the caller still holds the original record. On success the original is destroyed,
// after the transposition has read it, so other pointers to it become invalid.
int CTransposeTransformer::Transform(INDimRecord** record, const std::int32_t* parameter)
{
    if (!record || !*record || !parameter)
    {
        return 0;
    }
    INDimRecord* transposed = NDimRecordTranspose(*record, *parameter);
    if (!transposed)
    {
        return 0;
    }
    NDimRecordDestroy(*record);
    *record = transposed;
    return 1;
}

// Does no conversion: a number yields nullopt. The returned string is a copy and does not depend
// on the record.
std::optional<std::u16string> TextField(INDimRecord* record, const char16_t* name)
{
    const NDimSubscript path[] = {NDimName(name)};
    platform::com::Variant value;
    if (!NDimRecordQuery(record, value.Get(), 1, path) || value->vt != VT_BSTR || !value->bstrVal)
    {
        return std::nullopt;
    }
    return std::u16string(platform::com::BstrView(value->bstrVal));
}

// A missing or non-text field matches nothing, not even an empty value.
bool FieldIs(INDimRecord* record, const char16_t* name, std::u16string_view value)
{
    const std::optional<std::u16string> field = TextField(record, name);
    return field && platform::base::EqualsAsciiNoCase(*field, value);
}

bool CopyCommandFormFields(INDimRecord* command, INDimRecord* parameters)
{
    std::uint32_t count = 0;
    if (!parameters || !NDimRecordCount(command, &count, 1, kForm))
    {
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        platform::com::Bstr name;
        platform::com::Variant value;
        if (!NDimRecordKeyOfIndex(command, name.Receive(), i, 1, kForm) ||
            !QueryFormField(command, name.Get(), value.Get()))
        {
            // A field that cannot be read as a leaf is skipped here, whereas Marshal fails on one.
            continue;
        }
        const NDimSubscript path[] = {NDimName(u"FORM"), NDimName(name.Get())};
        if (!NDimRecordModify(parameters, &*value, 2, path))
        {
            // Fields stored before the failing one stay in parameters; nothing is rolled back.
            return false;
        }
    }
    return true;
}
} // namespace Hostchat

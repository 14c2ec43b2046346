/*
 * Converts between C++ values and what the server's COM interfaces carry: BOOL states, hexadecimal
 * entry ids, BSTRs and SAFEARRAYs, and writes the debug log. Record arrays depend on a
 * process-wide registration: CreateRecordArray asks RolodeckRecordInfo, which runs
 * RegisterRolodeckRecords first, so a caller need not register anything beforehand. Arrays and
 * strings returned here belong to the caller, and failures show as a null or empty result rather
 * than as an HRESULT.
 */
#include "server/addressbook/RolodeckCommon.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/com/record_info.h"
#include "platform/logging/ledgerline_client.h"
#include "server/addressbook/RolodeckRecordInfo.h"

#include <cstdarg>
#include <mutex>

namespace
{
Ledgerline::ILogger* Logger()
{
    // Bound once per process and kept: the logger outlives every object.
    static Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"Rolodeck");
    return logger;
}
} // namespace

void RolodeckLog(const char16_t* format, ...)
{
    // Logger() keeps a null from OpenLogger too, so the lines then go to the debugger for the rest
    // of the process.
    Ledgerline::ILogger* logger = Logger();
    if (logger && logger->GetLogLevel() > Ledgerline::enumLedgerLogLevel_Debug)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    std::u16string line = platform::base::FormatV(format, args);
    va_end(args);
    if (logger)
    {
        logger->Debug(u"%s", line.c_str());
    }
    else
    {
        line += u"\n";
        platform::base::OutputDebugStringW(line.c_str());
    }
}

// Leaves the high 16 bits as the caller set them: true turns 0x00000000 into 0x0000FFFF, but
// 0x12340000 into 0x1234FFFF. After false, a BOOL that was not preset to 0 can still test as
// nonzero; StateOf looks at the low word alone.
void PutState(BOOL* state, bool value)
{
    if (state)
    {
        *state = static_cast<BOOL>((static_cast<std::uint32_t>(*state) & 0xFFFF0000u) |
                                   (value ? 0xFFFFu : 0u));
    }
}

void LogIfFailed(HRESULT hr, const char16_t* what)
{
    if (FAILED(hr))
    {
        RolodeckLog(u"Rolodeck: %s cannot be made, hr=0x%08X", what, static_cast<unsigned>(hr));
    }
}

std::u16string EntryIdToString(std::string_view bytes)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(bytes.size() * 2);
    // Unsigned bytes keep byte >> 4 within 0 to 15, where a negative char would index before the
    // table. 0xA7 gives "A7".
    for (unsigned char byte : bytes)
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::optional<std::string> StringToEntryId(const char16_t* text)
{
    if (!text)
    {
        return std::nullopt;
    }
    auto digit = [](char16_t c) -> int
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        return -1;
    };
    std::u16string_view view(text);
    std::string bytes;
    // The whole text is checked first, an odd last digit included: "0A1" gives the one byte 0x0A,
    // while "0AG" gives nullopt. An empty text gives an empty id, not nullopt.
    for (char16_t c : view)
    {
        if (digit(c) < 0)
        {
            return std::nullopt;
        }
    }
    for (std::size_t i = 0; i + 1 < view.size(); i += 2)
    {
        bytes += static_cast<char>(digit(view[i]) << 4 | digit(view[i + 1]));
    }
    return bytes;
}

SAFEARRAY* CreateRecordArray(const GUID& recordGuid, ULONG count)
{
    IRecordInfo* info = RolodeckRecordInfo(recordGuid);
    if (!info)
    {
        return nullptr;
    }
    SAFEARRAY* array = platform::com::SafeArrayCreateVectorEx(VT_RECORD, 0, count, info);
    info->Release();
    return array;
}

SAFEARRAY* StringArrayOf(const std::vector<std::u16string>& texts)
{
    SAFEARRAY* array =
        platform::com::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (!array)
    {
        return nullptr;
    }
    auto* data = static_cast<BSTR*>(array->pvData);
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        data[i] = platform::com::AllocBstr(texts[i]);
    }
    return array;
}

std::vector<std::u16string> StringsOf(SAFEARRAY* array)
{
    std::vector<std::u16string> texts;
    VARTYPE vt = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    if (!array || FAILED(platform::com::SafeArrayGetVartype(array, &vt)) || vt != VT_BSTR ||
        FAILED(platform::com::SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(platform::com::SafeArrayGetUBound(array, 1, &upper)))
    {
        return texts;
    }
    const auto* data = static_cast<const BSTR*>(array->pvData);
    for (LONG i = lower; i <= upper; ++i)
    {
        // pvData starts at the lower bound, so bounds 5 to 7 read data[0] to data[2]. Null
        // elements are skipped, so positions in the result can differ from those in the array.
        if (data[i - lower])
        {
            texts.push_back(TextOf(data[i - lower]));
        }
    }
    return texts;
}

BSTR BstrOrNull(std::u16string_view text)
{
    return text.empty() ? nullptr : platform::com::AllocBstr(text);
}

void PutText(BSTR& field, std::u16string_view text)
{
    // The field must hold null or a BSTR of its own, and text must not view that BSTR, because it
    // is freed before the copy is made.
    platform::com::SysFreeString(field);
    field = BstrOrNull(text);
}

void RegisterRolodeckRecords()
{
    static std::once_flag once;
    // If the registration throws, call_once leaves the flag unset and the next caller tries again.
    std::call_once(once,
                   [] {
                       platform::com::RegisterRecordLibrary(
                           {LIBID_RolodeckLib, 1, 0, RolodeckRecordDescriptors()});
                   });
}

IRecordInfo* RolodeckRecordInfo(const GUID& recordGuid)
{
    RegisterRolodeckRecords();
    IRecordInfo* info = nullptr;
    // The library id and the version 1.0 have to match what RegisterRecordLibrary was given above.
    platform::com::GetRecordInfoFromGuids(LIBID_RolodeckLib, 1, 0, 0, recordGuid, &info);
    return info;
}

/*
 * Reads identity and version data from a connected phone by test commands and records the device
 * in the registration list. Run starts StoreTOVInfo when the update reminder is on; that calls the
 * getters, keeps their texts in members and hands over to RegisterTheDevice. The getters go
 * through SendTC, which finds the command interface, retries and pumps messages between attempts;
 * element reads reach it by way of ReadGlymElement and ReadElement, where the byte 'W' means
 * success. m_Lock is taken again by nested calls on the same thread, so it has to be a recursive
 * mutex.
 */
#include "helper/service/Phone.h"

#include "helper/service/LowerText.h"
#include "helper/service/RoutingEngine.h"
#include "helper/service/ServiceLog.h"
#include "lib/helperbase/RegListFile.h"
#include "platform/config/registry.h"
#include "platform/msg/queue.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace cfg = platform::config;

namespace
{
constexpr DWORD kCommandTimeoutMs = 268435455;
// Counts all attempts, the first included: four means one call and at most three repeats.
constexpr WORD kCommandAttempts = 4;
constexpr const char* kProductKey = "SOFTWARE\\Corvana\\CorvaConnect";

// Response bytes 1 .. n-1 as text.
std::string TailText(const BYTE* pResponse, int nLength)
{
    // Byte 0 is skipped and the text ends at the first zero byte or at nLength. nLength must be at
    // least 1, as 0 would turn the limit into a huge unsigned number; the callers check this
    // first.
    return std::string(reinterpret_cast<const char*>(pResponse) + 1,
                       strnlen(reinterpret_cast<const char*>(pResponse) + 1, nLength - 1));
}
} // namespace

// One object, created at the first call and shared by all phones.
VYXCalls& Vyx()
{
    static VYXCalls calls;
    return calls;
}

// Product and pid are kept in lower case, so comparisons with them need lower-case text. The state
// machine receives this pointer during construction, but its first state change waits for the
// body, when the members are initialised.
CPhone::CPhone(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
               bool bPortal, bool bUpdateReminder, bool bIpTunnel)
    : m_wDeviceId(wDeviceId), m_strProduct(Lower(strProduct)), m_strPid(Lower(strPid)),
      m_bPortal(bPortal), m_bUpdateReminder(bUpdateReminder), m_bIpTunnel(bIpTunnel),
      m_pStateMachine(std::make_unique<CPhoneStateMachine>(this))
{
    m_pStateMachine->ChangeState(StateInitID);
}

CPhone::~CPhone() = default;

void CPhone::Run()
{
    std::lock_guard hold(m_Lock);
    if (m_bUpdateReminder)
    {
        StoreTOVInfo();
    }
}

// Gives the length to ask the phone for, which may differ from the element's own. Element 50 with
// length 177 asks for 177, but with length 200 for 122. ReadGlymElement sizes its buffer for the
// larger of the two.
WORD CPhone::GetElementReadLength(const CGlymElement& element)
{
    switch (element.GetId())
    {
    case 50:
        return element.GetLength() == 177 || element.GetLength() == 237 ? element.GetLength() : 122;
    case 74:
        return element.IsSecondNumbering() ? element.GetLength() : 512;
    case 78:
        return 1024;
    default:
        return element.GetLength();
    }
}

// Takes the low byte of each big-endian 16-bit character: 00 41 00 42 gives "AB". High bytes are
// dropped, an odd last byte is ignored, and zero characters do not end the text.
std::string CPhone::TextFromWideBytes(const BYTE* pBytes, int nLength)
{
    std::string text;
    for (int i = 1; i < nLength; i += 2)
    {
        text += static_cast<char>(pBytes[i]);
    }
    return text;
}

void CPhone::PumpMessages()
{
    // Window messages are dispatched; the phone manager's own messages (a
    // removal, an agent frame) have no window to go to and stay queued, in
    // their order, for the manager's loop.
    std::vector<MSG> kept;
    MSG msg;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
        if (!msg.hwnd)
        {
            kept.push_back(msg);
            continue;
        }
        platform::msg::TranslateMessage(&msg);
        platform::msg::DispatchMessageW(&msg);
    }
    const DWORD dwThread = platform::sync::GetCurrentThreadId();
    // Posting back has to wait until the queue is drained; done inside the loop, PeekMessageW
    // would fetch the same message again without end.
    for (const MSG& thread : kept)
    {
        platform::msg::PostThreadMessageW(dwThread, thread.message, thread.wParam, thread.lParam);
    }
}

// Returns 0 on success, otherwise the code of the failed lookup or of the last attempt.
// *pnResponseLength holds the size of pResponse on entry and the length reported by the last call
// on return.
int CPhone::SendTC(const char* pszName, const BYTE* pSupport, int nSupportLength, BYTE* pResponse,
                   int* pnResponseLength, WORD wRetries, DWORD dwIntervalMs, DWORD dwTimeoutMs)
{
    const char* pszFunction = "CPhone::SendTC";
    int nHandle = -1;
    if (Vyx().FindInterfaceHandle(m_wDeviceId, "Corvana Test Command", &nHandle) != 0)
    {
        LogError(pszFunction) << "Generic failure when sending command";
        return 34;
    }
    if (const int nResult = Vyx().GetInterfaceHandle(m_wDeviceId, "Corvana_Test_Command", &nHandle))
    {
        return nResult;
    }
    // SendCommand reports the response length through the same variable, so the buffer size is
    // saved here and put back before each attempt.
    const int nBufferLength = *pnResponseLength;
    int nResult = 0;
    WORD wAttempt = 0;
    bool bKeepTrying = true;
    do
    {
        // The pause comes before a repeat only, so a first attempt is not delayed, and windows are
        // served before the thread sleeps. The interval is narrowed to a WORD and so has to stay
        // within 65535 ms.
        if (nResult != 0)
        {
            PumpMessages();
            platform::sync::Sleep(static_cast<WORD>(dwIntervalMs));
        }
        // This test must stay ahead of the length reset below: with 134 the reported length has to
        // reach ReadElement, which derives the needed size from it.
        if (nResult == 134)
        {
            return 134;
        }
        *pnResponseLength = nBufferLength;
        try
        {
            nResult = Vyx().SendCommand(m_wDeviceId, nHandle, pszName, pSupport, nSupportLength,
                                        pResponse, pnResponseLength, m_wDeviceId, dwTimeoutMs);
        }
        catch (...)
        {
            LogError(pszFunction) << "Exception was captured";
            // With a handler installed the caller gets 10000 and the process goes on; without one,
            // _Exit ends it at once, running neither destructors nor atexit handlers.
            if (s_OnCoreException)
            {
                s_OnCoreException();
                return 10000;
            }
            std::_Exit(EXIT_FAILURE);
        }
        if (nResult == 31 || nResult == 32)
        {
            // A repeat cannot help when the phone lacks the command, so the loop ends and the code
            // is returned below.
            bKeepTrying = false;
            LogError(pszFunction) << "Sending the TC " << pszName
                                  << " to the Phone failed due to phone cannot support it";
        }
        ++wAttempt;
        if (nResult == 0)
        {
            return 0;
        }
    } while (wAttempt < wRetries && bKeepTrying);
    LogError(pszFunction) << "Sending the Test Command " << pszName << " to the phone failed "
                          << static_cast<UINT>(wAttempt)
                          << " times. (retry interval:" << static_cast<UINT>(dwIntervalMs)
                          << " milliseconds)";
    return nResult;
}

BYTE CPhone::ReadElement(WORD wElementId, WORD wRecord, WORD wOffset, WORD* pwLength, BYTE* pOut)
{
    // Four 16-bit values, high byte first. Element 50, record 1, offset 0 and length 512 become 00
    // 32 00 01 00 00 02 00.
    const BYTE support[8] = {static_cast<BYTE>(wElementId >> 8), static_cast<BYTE>(wElementId),
                             static_cast<BYTE>(wRecord >> 8),    static_cast<BYTE>(wRecord),
                             static_cast<BYTE>(wOffset >> 8),    static_cast<BYTE>(wOffset),
                             static_cast<BYTE>(*pwLength >> 8),  static_cast<BYTE>(*pwLength)};
    // One byte more than the data asked for, because the response starts with a status byte.
    std::vector<BYTE> buffer(*pwLength + 1u);
    int nLength = static_cast<int>(buffer.size());
    const int nResult = SendTC("RDELEM", support, 8, buffer.data(), &nLength, kCommandAttempts,
                               s_dwRetryIntervalMs, kCommandTimeoutMs);
    if (nResult == 0)
    {
        if (nLength <= 0)
        {
            return 0x60;
        }
        // pOut must have room for *pwLength bytes. It is zeroed first, so a response shorter than
        // requested leaves zeros at the end, not old data.
        std::fill(pOut, pOut + *pwLength, 0);
        std::copy_n(buffer.begin() + 1, std::min<int>(*pwLength, nLength - 1), pOut);
        // Status 0 becomes 0x57, the 'W' that callers test for; status 1 becomes 0x58, and so on.
        return static_cast<BYTE>(buffer[0] + 0x57);
    }
    LogError("CPhone::ReadElement") << "ReadElement: failed with code: " << nResult;
    // For 134 the length to ask for next time is returned in *pwLength, without the status byte: a
    // reported 178 gives 177. pOut is left untouched.
    if (nResult == 134)
    {
        *pwLength = static_cast<WORD>(nLength - 1);
        return ']';
    }
    return static_cast<BYTE>(nResult);
}

// 0xFFFF stands for the default of each argument: all records, offset 0, the full length. Returns
// 'W' on success, 0 when the element refuses the data, and otherwise the code from ReadElement.
// Record elements are fetched record by record in chunks, others in one request.
BYTE CPhone::ReadGlymElement(CGlymElement& element, WORD wRecord, WORD wOffset, WORD wLength)
{
    constexpr WORD kDefault = 0xFFFF;
    const WORD wStart = wOffset == kDefault ? 0 : wOffset;
    BYTE byResult = 'W';
    if (element.IsRecord())
    {
        auto& record = static_cast<CGlymElementRecord&>(element);
        const WORD wRecordLength = wLength == kDefault ? record.GetRecordLength() : wLength;
        const WORD wFirst = wRecord == kDefault ? 1 : wRecord;
        const WORD wLast = wRecord == kDefault ? record.GetRecordCount() : wRecord;
        // The first failure ends the loop; records stored before it stay in the element.
        for (WORD r = wFirst; r <= wLast && byResult == 'W'; ++r)
        {
            std::vector<BYTE> bytes(wRecordLength);
            WORD wDone = 0;
            while (wDone < wRecordLength && byResult == 'W')
            {
                // Splits a record into pieces the phone can deliver: 1000 bytes with a maximum of
                // 400 are read as 400, 400 and 200.
                WORD wChunk = std::min<WORD>(GetMaxElementChunk(), wRecordLength - wDone);
                byResult =
                    ReadElement(element.GetId(), r, wStart + wDone, &wChunk, bytes.data() + wDone);
                wDone += wChunk;
            }
            if (byResult == 'W' && r >= 1)
            {
                // Records count from 1 and lie end to end: with a record length of 100, record 3
                // starts at 200 plus the offset. One that would run past the element's end is not
                // stored, and the result stays 'W'.
                const unsigned nAt = (r - 1u) * record.GetRecordLength() + wStart;
                if (nAt + wRecordLength <= element.GetLength() &&
                    !element.SetData(bytes.data(), static_cast<WORD>(nAt), wRecordLength))
                {
                    byResult = 0;
                }
            }
        }
    }
    else
    {
        WORD wWanted = wLength == kDefault ? GetElementReadLength(element) : wLength;
        std::vector<BYTE> bytes(std::max<unsigned>(wWanted, element.GetLength()) + wStart);
        WORD wAsked = wWanted;
        byResult = ReadElement(element.GetId(), 1, wStart, &wAsked, bytes.data() + wStart);
        // The phone holds more than was asked for. The element grows to the reported length and
        // the read is repeated once, into a cleared buffer of the new size.
        if (byResult == ']' && element.GetLength() < wAsked)
        {
            element.Resize(wAsked);
            wWanted = wAsked;
            bytes.assign(wAsked + wStart, 0);
            byResult = ReadElement(element.GetId(), 1, wStart, &wAsked, bytes.data() + wStart);
        }
        // Keeps offset plus length inside the element: length 100 and offset 30 leave 70 bytes.
        // The inner min stops the subtraction from going below zero when the offset lies past the
        // end.
        const WORD wStore =
            std::min<WORD>(wWanted, element.GetLength() - std::min(wStart, element.GetLength()));
        if (!element.SetData(bytes.data() + wStart, wStart, wStore))
        {
            // A refused store turns only a success into 0; an earlier read error is kept, as it
            // tells more.
            byResult = byResult == 'W' ? 0 : byResult;
        }
    }
    if (byResult != 'W')
    {
        LogError("CPhone::ReadGlymElement")
            << "Unable to read GLYM element: " << element.GetName().c_str();
    }
    if (element.IsString())
    {
        auto& text = static_cast<CGlymElementString&>(element);
        const std::vector<BYTE> bytes = element.CopyData();
        const std::string cText(reinterpret_cast<const char*>(bytes.data()),
                                strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // Apart from element 1085, the text is taken over only if it fills at most half the bytes:
        // of 40 bytes, 20 characters are accepted and 21 are not.
        if (element.GetId() == 1085 || cText.size() * 2 <= bytes.size())
        {
            text.SetText(cText);
        }
    }
    return byResult;
}

// Works in place on a block of at least nine bytes, whose byte 0 is not touched. Call it once per
// raw block, since a second call would swap the digits back. GetIMEI_ESN therefore passes a fresh
// copy.
void CPhone::ComputeIMEICheckDigit(BYTE* pBlock)
{
    pBlock[1] = static_cast<BYTE>(pBlock[1] >> 4);
    for (int i = 2; i <= 8; ++i)
    {
        // The digits are packed low half first; 0x94 becomes 0x49, which prints in reading order.
        pBlock[i] = static_cast<BYTE>((pBlock[i] << 4) | (pBlock[i] >> 4));
    }
    int digits[14];
    digits[0] = pBlock[1] & 0x0F;
    for (int i = 2; i <= 8; ++i)
    {
        digits[2 * (i - 2) + 1] = pBlock[i] >> 4;
        // Byte 8 supplies just its high half, the fourteenth digit; the low half is the place of
        // the check digit.
        if (i < 8)
        {
            digits[2 * (i - 2) + 2] = pBlock[i] & 0x0F;
        }
    }
    int nSum = 0;
    for (int i = 0; i < 14; ++i)
    {
        int d = digits[i];
        if (i % 2 == 1)
        {
            // Luhn rule: the second, fourth and further even-placed digits are doubled and reduced
            // to their digit sum, so 7 gives 14 and then 5.
            d *= 2;
            d = d > 9 ? d - 9 : d;
        }
        nSum += d;
    }
    // A sum of 52 gives 8. The outer remainder turns the 10 that a sum of 60 would give into 0.
    const int nCheck = (10 - nSum % 10) % 10;
    pBlock[8] = static_cast<BYTE>((pBlock[8] & 0xF0) | nCheck);
}

std::string CPhone::GetIMEI_ESN()
{
    CGlymIMEI element;
    const BYTE byResult = ReadGlymElement(element, 0xFFFF, 0, 0xFFFF);
    if (byResult != 'W')
    {
        LogError("CPhone::GetIMEI_ESN")
            << "Read glymIMEI failed and return error code " << static_cast<INT>(byResult);
        return "";
    }
    std::vector<BYTE> block = element.CopyData();
    ComputeIMEICheckDigit(block.data());
    char szText[32];
    // Byte 1 holds a single digit after the shift, so one digit plus seven pairs make the 15
    // characters.
    std::snprintf(szText, sizeof szText, "%01X%02X%02X%02X%02X%02X%02X%02X", block[1], block[2],
                  block[3], block[4], block[5], block[6], block[7], block[8]);
    return szText;
}

std::string CPhone::GetSoftwareFlexVersion()
{
    CGlymFlexVersion element;
    const BYTE byResult = ReadGlymElement(element, 0xFFFF, 0, 0xFFFF);
    if (byResult != 'W')
    {
        LogError("CPhone::GetSoftwareFlexVersion")
            << "Read software flex version and return error code: " << static_cast<INT>(byResult);
        return "";
    }
    const std::vector<BYTE> bytes = element.CopyData();
    // Ends at the first zero byte, or after 80 bytes if none comes earlier; the limit also
    // respects a shorter element.
    return std::string(reinterpret_cast<const char*>(bytes.data()),
                       strnlen(reinterpret_cast<const char*>(bytes.data()),
                               std::min<std::size_t>(80, bytes.size())));
}

std::string CPhone::GetSW_Version()
{
    const BYTE support[2] = {0xFF, 0xFF};
    BYTE response[256] = {};
    int nLength = sizeof response;
    if (SendTC("VERSION", support, 2, response, &nLength, kCommandAttempts, s_dwRetryIntervalMs,
               kCommandTimeoutMs) != 0)
    {
        LogError("CPhone::GetSW_Version")
            << "Read software version and return "
            << std::string(reinterpret_cast<const char*>(response),
                           strnlen(reinterpret_cast<const char*>(response), sizeof response))
                   .c_str();
        return "";
    }
    // The length is checked before TailText, which relies on it being between 1 and the buffer
    // size.
    return nLength >= 1 && nLength <= 256 ? TailText(response, nLength) : "";
}

std::string CPhone::GetAPFlex()
{
    const BYTE support[2] = {0x00, 0x0D};
    BYTE response[256] = {};
    int nLength = sizeof response;
    if (SendTC("VERSION", support, 2, response, &nLength, kCommandAttempts, s_dwRetryIntervalMs,
               kCommandTimeoutMs) != 0)
    {
        LogError("CPhone::GetAPFlex") << "GetAPFlex failed: SendTC failed: ERROR";
        return "";
    }
    if (nLength < 1 || nLength > 256)
    {
        LogError("CPhone::GetAPFlex") << "GetAPFlex failed: response length invalid: ERROR";
        return "";
    }
    return TailText(response, nLength);
}

std::string CPhone::GetBootVerFlashMode()
{
    const BYTE support[2] = {0x12, 0x00};
    BYTE response[256] = {};
    int nLength = sizeof response;
    if (SendTC("VERSION", support, 2, response, &nLength, kCommandAttempts, s_dwRetryIntervalMs,
               kCommandTimeoutMs) != 0)
    {
        LogError("CPhone::GetBootVerFlashMode")
            << "GetBootVerFlashMode failed: SendTC failed: ERROR";
        return "";
    }
    char szText[8];
    // Uses bytes 0 and 1 directly, without skipping the first: 0A 1B gives "0a1b". The buffer
    // starts zeroed, so bytes the phone does not send print as 00.
    std::snprintf(szText, sizeof szText, "%02x%02x", response[0], response[1]);
    return szText;
}

// Returns everything from the first "pri" on, in lower case: "ABC_PRI_X" gives "pri_x". Without
// that mark the carrier is empty.
std::string CPhone::GetCarrierFromFlex(const std::string& flexVersion)
{
    const std::string lower = Lower(flexVersion);
    const std::size_t at = lower.find("pri");
    return at == std::string::npos ? "" : lower.substr(at);
}

std::string CPhone::GetProductDescriptor()
{
    CString product;
    if (const int nResult = Vyx().GetProductStringDescriptor(m_wDeviceId, &product))
    {
        LogError("CPhone::GetProductDescriptor")
            << "~~~~~~~~~~~~~~~~~~ VYXGetProductStringDescriptor failed => " << nResult;
        return "";
    }
    return product.GetString();
}

void CPhone::WriteRegistryConnected(DWORD dwValue)
{
    std::lock_guard hold(m_Lock);
    HKEY key = nullptr;
    // The value is written only if the key opened. The handle is closed below even when the write
    // fails.
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key) !=
            ERROR_SUCCESS ||
        cfg::RegSetValueEx(key, "Connected", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                           sizeof dwValue) != ERROR_SUCCESS)
    {
        LogError("CPhone::WriteRegistryConnected")
            << "Write registry key Connected failed. Value = " << static_cast<UINT>(dwValue);
    }
    if (key)
    {
        cfg::RegCloseKey(key);
    }
}

void CPhone::StoreTOVInfo()
{
    std::lock_guard hold(m_Lock);
    if (RoutingEngine::IsCorvaAppRunning())
    {
        LogInfo("CPhone::StoreTOVInfo") << "Corva App is running so do nothing...";
        return;
    }
    // "Connected" is 1 while the phone is being read and goes back to 0 before registration. The
    // getters return empty strings on failure, so one failed read does not skip that reset.
    WriteRegistryConnected(1);
    m_strIMEI = GetIMEI_ESN();
    m_strProductDescriptor = GetProductDescriptor();
    m_strAPFlex = GetAPFlex();
    m_strSWVersion = GetSW_Version();
    m_strSWFlexVersion = GetSoftwareFlexVersion();
    m_strBootVersion = GetBootVerFlashMode();
    // Needs m_strSWFlexVersion, so it must follow the flex version read.
    m_strCarrier = GetCarrierFromFlex(m_strSWFlexVersion);
    WriteRegistryConnected(0);
    if (!RegisterTheDevice())
    {
        LogError("CPhone::StoreTOVInfo") << "Fail to update the device";
    }
}

bool CPhone::RegisterTheDevice()
{
    std::lock_guard hold(m_Lock);
    RegRecord record;
    record.fields[RegRecord::serial_num] = m_strIMEI;
    // The serial is added so that two phones of the same model get different names.
    record.fields[RegRecord::nick_name] = m_strProductDescriptor + "-" + m_strIMEI;
    record.fields[RegRecord::model_name] = m_strProductDescriptor;
    record.fields[RegRecord::sw_flex_version] = m_strSWFlexVersion;
    record.fields[RegRecord::sw_version] = m_strSWVersion;
    record.fields[RegRecord::ap_flex_version] = m_strAPFlex;
    record.fields[RegRecord::boot_version] = m_strBootVersion;
    record.fields[RegRecord::carrier] = m_strCarrier;
    record.fields[RegRecord::Warranty_status] = "IN WARRANTY";
    record.fields[RegRecord::Update_status] = "0";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char szDate[16];
    // Local date as eight digits, which fit the buffer with their terminator.
    std::strftime(szDate, sizeof szDate, "%Y%m%d", &local);
    record.fields[RegRecord::reg_date] = szDate;
    CRegListFile list(true, kServiceTag);
    if (!list.AddRegRecord(record))
    {
        LogError("CPhone::RegisterTheDevice") << "Fail to register the device(write file failed)";
        return false;
    }
    return true;
}

// *text keeps its earlier content when the key or value cannot be read or is not REG_SZ. The
// result is true either way, so callers have to look at the text itself.
bool ReadInstalledVersion(std::string* text)
{
    HKEY key = nullptr;
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) ==
        ERROR_SUCCESS)
    {
        char szValue[MAX_PATH] = {};
        // One byte less than the zeroed buffer, so the text stays terminated even if the stored
        // value has no final zero.
        DWORD dwSize = sizeof szValue - 1;
        DWORD dwType = 0;
        if (cfg::RegQueryValueEx(key, "Version", nullptr, &dwType, reinterpret_cast<BYTE*>(szValue),
                                 &dwSize) == ERROR_SUCCESS &&
            dwType == REG_SZ)
        {
            *text = szValue;
        }
        cfg::RegCloseKey(key);
    }
    return true;
}

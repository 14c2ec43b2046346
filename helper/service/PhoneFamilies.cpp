/*
 * Turns a USB product id and product string into a phone object, and holds the work that sets the
 * families apart. CreatePhone looks through the phone-model table, maps an entry's type text to a
 * constructor and returns the new object. CPhoneQuillon sends the locale to the phone's address
 * and may then start sharing, so its address must be set before Run. CPhoneBrisquel gathers its
 * identity over separate Run calls, choosing the half to read from the last interface kind, which
 * must therefore be set before each call. It registers the device once both halves are marked as
 * read.
 */
#include "helper/service/PhoneFamilies.h"

#include "helper/service/ICSManager.h"
#include "helper/service/LocaleSetting.h"
#include "helper/service/LowerText.h"
#include "helper/service/RoutingEngine.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/UtilityHttpWeb.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
void LogCreated(const char* pszFunction, const CPhone& phone)
{
    LogInfo(pszFunction) << "devId: " << phone.GetDeviceId()
                         << " bDVK: " << phone.IsPortalSupported()
                         << " bTOV: " << phone.IsUpdateReminderSupported()
                         << " bIPTUnnel: " << phone.IsIpTunnel();
}

std::string Upper(std::string text)
{
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// An empty part is found in every text, so a table entry with an empty pdesc fits any product.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

using Maker = CPhone* (*)(WORD, const std::string&, const std::string&, bool, bool, bool);

// A constructor has no address to store, so this wrapper gives the families one common function
// pointer type. The object comes from new and nothing here deletes it.
template <class Family>
CPhone* Make(WORD wId, const std::string& product, const std::string& pid, bool bPortal, bool bTov,
             bool bTunnel)
{
    return new Family(wId, product, pid, bPortal, bTov, bTunnel);
}

// Mode texts in the order they are tried.
const std::pair<const char*, Maker> kModes[] = {
    {"CORVA_COMPOSITE_MODE_FK", &Make<CPhoneFennickUMTS>},
    {"CORVA_COMPOSITE_MODE_VX", &Make<CPhoneBrisquel>},
    {"MASS_STORAGE_ONLY_MODE", &Make<CPhoneMassStorage>},
    {"TBW_KRV_MODE", &Make<CPhoneKRV>},
    {"QK_PC_DIALER_MODE", &Make<CPhoneQK>},
    {"MTP_MODE", &Make<CPhoneMTP>},
};

// The first mode text found inside the type wins, so the order of kModes decides when a type holds
// several. Null means that no mode text occurs in it.
Maker ModeOf(const std::string& type)
{
    for (const auto& [mode, maker] : kModes)
    {
        if (Contains(type, mode))
        {
            return maker;
        }
    }
    return nullptr;
}

constexpr DWORD kDiagTimeoutMs = 268435455;
} // namespace

// The values are assigned in the body, after the base constructor has run, so the most derived
// family has the last word. A CPhoneQuillon first gets code 1 from CPhoneFennickUMTS, then 3 from
// its own body, and logs a creation line for each.
#define CORVA_FAMILY_CONSTRUCTOR(Family, Base, code, suppress, hide)                               \
    Family::Family(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,       \
                   bool bPortal, bool bUpdateReminder, bool bIpTunnel)                             \
        : Base(wDeviceId, strProduct, strPid, bPortal, bUpdateReminder, bIpTunnel)                 \
    {                                                                                              \
        m_nFamilyCode = code;                                                                      \
        m_bSuppressAutoplay = suppress;                                                            \
        m_bHideIcon = hide;                                                                        \
        LogCreated(#Family "::" #Family, *this);                                                   \
    }

CORVA_FAMILY_CONSTRUCTOR(CPhoneFennickUMTS, CPhone, 1, true, false)
CORVA_FAMILY_CONSTRUCTOR(CPhoneQuillon, CPhoneFennickUMTS, 3, true, false)
CORVA_FAMILY_CONSTRUCTOR(CPhoneBrisquel, CPhone, 1, true, false)
CORVA_FAMILY_CONSTRUCTOR(CPhoneMassStorage, CPhone, 2, false, false)
CORVA_FAMILY_CONSTRUCTOR(CPhoneKRV, CPhone, 4, false, false)
CORVA_FAMILY_CONSTRUCTOR(CPhoneQK, CPhone, 5, true, false)
CORVA_FAMILY_CONSTRUCTOR(CPhoneMTP, CPhone, 6, false, true)
#undef CORVA_FAMILY_CONSTRUCTOR

void CPhoneQuillon::Run()
{
    m_bRunning = true;
    LogInfo("CPhoneQuillon::Run") << "IP: " << m_strAddress.c_str();
    SendInitInfoToDevice();
    if (m_bIpTunnel)
    {
        // The state changes before sharing starts. If the start fails, the state goes back to
        // plain connected and the locale is sent once more; after a successful start the sharing
        // state stays.
        GetStateMachine().ChangeState(StatePhoneConnectedSharingICSID);
        CICSManager ics(m_UsbIdentity);
        if (!ics.StartICSSharing(m_strAddress))
        {
            GetStateMachine().ChangeState(StatePhoneConnectedID);
            SendInitInfoToDevice();
        }
    }
    m_bRunning = false;
}

// False means only that there is no address. True covers a request that got through, a phone that
// disconnected and attempts that ran out.
bool CPhoneQuillon::SendInitInfoToDevice()
{
    if (m_strAddress.empty())
    {
        LogInfo("CPhoneQuillon::SendInitInfoToDevice") << "IP is empty";
        return false;
    }
    const std::string url = CLocaleSetting::BuildLocaleURL(m_strAddress);
    // Counted across all rounds, so the five quick extra attempts are used up in the first one.
    // With the default waits, a phone that stays connected but does not answer gets 12 + 5 = 17
    // requests, with 5 x 2 s + 12 x 10 s = 130 s of waiting.
    int nExtra = 0;
    for (int nRound = 0; nRound < 12 && CPhoneStateMachine::s_bPhoneConnected; ++nRound)
    {
        if (UtilityHttpWeb::SendHTTPRequestGET(url))
        {
            return true;
        }
        while (nExtra < 5 && CPhoneStateMachine::s_bPhoneConnected)
        {
            platform::sync::Sleep(s_dwExtraWaitMs);
            ++nExtra;
            if (UtilityHttpWeb::SendHTTPRequestGET(url))
            {
                return true;
            }
        }
        platform::sync::Sleep(s_dwRoundWaitMs);
    }
    return true;
}

// Returns 0 on success. A failed interface lookup is returned at once without a retry. nRetries
// counts all attempts, with a minimum of one: 0 and 1 both send once, 3 sends up to three times
// with two waits between.
int CPhoneBrisquel::SendDiagCommand(const char* pszName, const BYTE* pData, int nLength,
                                    BYTE* pResponse, int* pnResponseLength, int nRetries,
                                    DWORD dwIntervalMs)
{
    int nHandle = -1;
    if (const int nFound = Vyx().FindInterfaceHandle(m_wDeviceId, "QC Interface", &nHandle))
    {
        return nFound;
    }
    // The length is the buffer size on the way in and the received size on the way out, so the
    // original size is kept and restored before each attempt.
    const int nBuffer = *pnResponseLength;
    int nResult = 0;
    for (int nAttempt = 0; nAttempt < std::max(nRetries, 1); ++nAttempt)
    {
        if (nAttempt > 0)
        {
            platform::sync::Sleep(dwIntervalMs);
        }
        *pnResponseLength = nBuffer;
        try
        {
            nResult = Vyx().SendCommand(m_wDeviceId, nHandle, pszName, pData, nLength, pResponse,
                                        pnResponseLength, m_wDeviceId, kDiagTimeoutMs);
        }
        catch (...)
        {
            // As for test commands: the service ends with a failure and is restarted.
            LogError("CPhoneBrisquel::SendDiagCommand") << "Exception was captured";
            // With a hook set, the call returns the nonzero 10000, which ReadNvItem treats as a
            // failed read. Without one, _Exit ends the process at once, running no destructors or
            // exit handlers.
            if (s_OnCoreException)
            {
                s_OnCoreException();
                return 10000;
            }
            std::_Exit(EXIT_FAILURE);
        }
        if (nResult == 0)
        {
            break;
        }
    }
    return nResult;
}

std::vector<BYTE> CPhoneBrisquel::ReadNvItem(WORD wItem, const char* pszFunction)
{
    std::vector<BYTE> request(132, 0);
    std::vector<BYTE> response(132, 0);
    // The item number goes out low byte first: 0x272D becomes 0x2D, 0x27. The rest of the request
    // stays zero.
    request[0] = static_cast<BYTE>(wItem);
    request[1] = static_cast<BYTE>(wItem >> 8);
    int nLength = 132;
    const int nResult = SendDiagCommand("Nonvolatile Item Read", request.data(), 132,
                                        response.data(), &nLength, 1, 1000);
    // The limits keep the index arithmetic below inside the 132-byte buffer and the two closing
    // bytes clear of the first two.
    if (nResult != 0 || nLength < 4 || nLength > 132)
    {
        if (nResult != 0 && wItem == 0x272D)
        {
            LogError(pszFunction) << "eRet is " << nResult;
        }
        return {};
    }
    // The last two received bytes must be zero for the item to count as read. They stay in the
    // returned value, so a response of 132 bytes gives 130.
    if (response[nLength - 2] != 0 || response[nLength - 1] != 0)
    {
        return {};
    }
    return std::vector<BYTE>(response.begin() + 2, response.begin() + nLength);
}

std::string CPhoneBrisquel::GetTechnology()
{
    const std::vector<BYTE> value = ReadNvItem(0x272D, "CPhoneBrisquel::GetTechnology");
    // The text ends at the first zero byte. The size limit matters for a failed read: the vector
    // is then empty, its data pointer may be null, and strnlen must read nothing.
    return std::string(reinterpret_cast<const char*>(value.data()),
                       strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
}

std::string CPhoneBrisquel::GetSoftwareFlexVersion()
{
    const std::vector<BYTE> value = ReadNvItem(0x2725, "CPhoneBrisquel::GetSoftwareFlexVersion");
    return std::string(reinterpret_cast<const char*>(value.data()),
                       strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
}

// Prints the first four value bytes in the order received, two hex digits each, so 0A 1B 2C 3D
// gives "0A1B2C3D". A shorter value gives an empty text.
std::string CPhoneBrisquel::GetESN()
{
    const std::vector<BYTE> value = ReadNvItem(0, "CPhoneBrisquel::GetESN");
    if (value.size() < 4)
    {
        return "";
    }
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%X%X", value[i] >> 4, value[i] & 0x0F);
        text += sz;
    }
    return text;
}

std::string CPhoneBrisquel::GetIMEIFromNV()
{
    std::vector<BYTE> value = ReadNvItem(0x0226, "CPhoneBrisquel::GetIMEIFromNV");
    if (value.size() < 9)
    {
        return "";
    }
    // Works on the value in place, so it has to come before the formatting, and the vector cannot
    // be const.
    ComputeIMEICheckDigit(value.data());
    char sz[32];
    // Byte 0 is left out. Byte 1 gives one digit when it is below 0x10, and the seven bytes after
    // it give two each, 15 digits in all.
    std::snprintf(sz, sizeof sz, "%01X%02X%02X%02X%02X%02X%02X%02X", value[1], value[2], value[3],
                  value[4], value[5], value[6], value[7], value[8]);
    return sz;
}

std::string CPhoneBrisquel::GetMEID()
{
    const std::vector<BYTE> value = ReadNvItem(0x0797, "CPhoneBrisquel::GetMEID");
    if (value.size() < 7)
    {
        return "";
    }
    std::string text;
    // The bytes are printed last to first: 01 02 03 04 05 06 07 gives "07060504030201".
    for (int i = 6; i >= 0; --i) // response bytes 8 down to 2
    {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%02X", value[i]);
        text += sz;
    }
    return text;
}

// GSM and UMTS are tested first, so a technology text that names CDMA as well still yields the
// IMEI. A failed technology read gives an empty text and ends at the ESN.
std::string CPhoneBrisquel::GetIMEI_ESN()
{
    const std::string technology = Upper(GetTechnology());
    if (Contains(technology, "UMTS") || Contains(technology, "GSM"))
    {
        return GetIMEIFromNV();
    }
    if (Contains(technology, "CDMA"))
    {
        return IsMEIDSupported() ? GetMEID() : GetESN();
    }
    return GetESN();
}

void CPhoneBrisquel::ReadDiagIdentity()
{
    m_strIMEI = GetIMEI_ESN();
    m_strProductDescriptor = GetProductDescriptor();
    m_strSWFlexVersion = GetSoftwareFlexVersion();
}

void CPhoneBrisquel::Run()
{
    const char* pszFunction = "CPhoneBrisquel::Run";
    // Held for the whole run. RegisterTheDevice and WriteRegistryConnected take the same lock
    // again, which works because it is recursive.
    std::lock_guard hold(m_Lock);
    if (RoutingEngine::IsCorvaAppRunning())
    {
        LogInfo(pszFunction) << "Corva App is running so do nothing...";
        return;
    }
    if (m_bUpdateReminder)
    {
        if (m_nLastInterfaceKind == VYX_INTF_DIAG)
        {
            WriteRegistryConnected(1);
            ReadDiagIdentity();
            WriteRegistryConnected(0);
            m_bDiagHalf = true;
        }
        else if (m_nLastInterfaceKind == VYX_INTF_TEST_COMMAND)
        {
            WriteRegistryConnected(1);
            m_strAPFlex = GetAPFlex();
            m_strSWVersion = GetSW_Version();
            m_strBootVersion = GetBootVerFlashMode();
            // Uses the flex version that ReadDiagIdentity stores during the DIAG half.
            m_strCarrier = GetCarrierFromFlex(m_strSWFlexVersion);
            WriteRegistryConnected(0);
            m_bTestCommandHalf = true;
        }
    }
    // Both flags are cleared only after a successful registration. After a failure they stay set,
    // so the next Run that gets this far tries again, whichever interface it came for.
    if (m_bDiagHalf && m_bTestCommandHalf)
    {
        if (RegisterTheDevice())
        {
            LogInfo(pszFunction) << "Update device information successfully";
            m_bDiagHalf = m_bTestCommandHalf = false;
        }
        else
        {
            LogInfo(pszFunction) << "Fail to update the device";
        }
    }
}

CPhone* CPhoneFactory::CreatePhone(WORD wDeviceId, const std::string& pidText,
                                   const std::string& productText)
{
    const char* pszFunction = "CPhoneFactory::CreatePhone";
    LogInfo(pszFunction) << "Lookup PID: " << pidText.c_str() << " model " << productText.c_str();
    const std::string exclusion = Lower(RoutingEngine::GetExclusionList());
    // The list is lowered because pidText is lower case. The test looks for the whole pidText
    // inside the list, so an empty pidText counts as excluded whenever the list is not empty.
    if (!exclusion.empty() && Contains(exclusion, pidText))
    {
        LogInfo(pszFunction) << "Ignoring PID: " << pidText.c_str();
        return nullptr;
    }
    const DeviceSupportTable table = RoutingEngine::GetDeviceSupportTable();
    bool bMatched = false;
    for (const auto& [pid, entry] : table)
    {
        // Here the table's texts are the parts searched for: an entry with pid "12ab" fits a
        // pidText of "pid_12ab".
        if (!Contains(pidText, pid) || !Contains(productText, entry.pdesc))
        {
            continue;
        }
        // Set even when the entry's type has no known mode. The loop then tries later entries, but
        // the wildcard pass below is skipped.
        bMatched = true;
        // A product containing "q730" becomes a CPhoneQuillon whatever the entry's type says; the
        // entry still supplies the three flags.
        Maker maker = Contains(productText, "q730") ? &Make<CPhoneQuillon> : ModeOf(entry.type);
        if (maker)
        {
            return maker(wDeviceId, productText, pidText, entry.DVKSupported, entry.tov,
                         entry.IPTuneling);
        }
    }
    if (!bMatched)
    {
        for (const auto& [pid, entry] : table)
        {
            // The first entry with a fitting pid and a "*" in its pdesc settles the result, even
            // if its type has no known mode and the answer is null.
            if (Contains(pidText, pid) && Contains(entry.pdesc, "*"))
            {
                Maker maker = ModeOf(entry.type);
                return maker ? maker(wDeviceId, productText, pidText, entry.DVKSupported, entry.tov,
                                     entry.IPTuneling)
                             : nullptr;
            }
        }
    }
    LogInfo(pszFunction) << "No match for PID:" << pidText.c_str()
                         << " model: " << productText.c_str();
    return nullptr;
}

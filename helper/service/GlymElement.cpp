/*
 * Keeps numbered phone elements as byte buffers and turns them into archive bytes and back. An
 * element drives the archive: Serialize asks whether it is storing, then writes or reads its
 * fields in one fixed order, which both directions must share. Loading checks markers, number and
 * numbering before it touches the element, then fits the buffer to the stored length by rules that
 * depend on the element's number. The copy methods rely on m_wLength being the size of m_data, so
 * the two change together. A string element adds a text of its own after the base part, separate
 * from the byte buffer.
 */
#include "helper/service/GlymElement.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
// Each marker opens its part of an archived element. Loading refuses any other value, so changing
// one makes archives already written unreadable.
constexpr DWORD kElementMagic = 0x20020927;
constexpr DWORD kStringMagic = 0x20030219;

// Built once, at the first call, and shared by reference from then on; C++ makes the
// initialization of a local static safe between threads. Keys above 50000 belong to the second
// numbering: 54704 names element 4704 there.
const std::map<DWORD, std::string>& NameTable()
{
    static const std::map<DWORD, std::string> table = []
    {
        static const std::pair<DWORD, const char*> kRows[] = {
            {2, "DB Shortcut"},
            {4, "IMEI"},
            {38, "38"},
            {50, "Global Flex Table"},
            {52, "Emergency Numbers"},
            {56, "Recent Call Received"},
            {57, "Recent Call Dialed"},
            {74, "Global Feature State NVM"},
            {75, "Global Feature State Default NVM"},
            {76, "Local Feature State NVM"},
            {78, "Global Feature Value NVM"},
            {80, "Local Feature Value NVM"},
            {90, "Expiration Date"},
            {93, "TDMA Min Matching Table"},
            {94, "CDMA Min Matching Table"},
            {96, "DB Shortcut Reorder Data"},
            {99, "Ready Text Banner"},
            {1545, "Ready Text Banner"},
            {100, "Service Center Number"},
            {101, "Voice Mail Number"},
            {112, "QEV Wakeup Graphics"},
            {116, "Phone Lock Code"},
            {117, "Default Phone Lock Code"},
            {118, "Security Code"},
            {119, "Default Security Code"},
            {121, "ESN"},
            {127, "Datebook Status Record"},
            {128, "Datebook Wakeup Alarm"},
            {129, "CDMA Priority Number 2"},
            {130, "CDMA Priority Number 3"},
            {135, "CDMA Permanent NAM"},
            {136, "CDMA NAM 1 4"},
            {151, "CDMA SID NID List"},
            {152, "CDMA Roam List"},
            {154, "CDMA PRL Status"},
            {156, "Network Search Mode"},
            {157, "Network Search Frequency"},
            {169, "CDMA PRL History"},
            {195, "NAM A"},
            {196, "NAM B"},
            {198, "NAM Index"},
            {279, "Model ID"},
            {287, "TDMA Emergency Number 2"},
            {288, "TDMA Emergency Number 3"},
            {291, "Browser network Info"},
            {292, "FM Radio Preset Station Array"},
            {314, "User text Greeting"},
            {317, "Browser Proxy Info"},
            {50043, "NAM Name"},
            {166, "CDMA Authentication Data"},
            {633, "PDC User Name"},
            {634, "PDC Password"},
            {50298, "Dial String"},
            {50318, "PAP User ID"},
            {50319, "PAP Pasword"},
            {50910, "PPP User ID"},
            {50906, "PPP Password"},
            {318, "Browser Misc Info"},
            {339, "Custom Tune Records"},
            {343, "Shortcut Slots"},
            {358, "SMS Voicemail Message"},
            {369, "Technology"},
            {383, "Version Of Flex Files"},
            {384, "Display Settings"},
            {387, "Abbr Records Existence ID"},
            {390, "Subsidy Lock And Clr SSD"},
            {395, "Email Gateway Min A"},
            {396, "Email Gateway Min B"},
            {397, "Email Gateway Min"},
            {399, "Email Gateway Min NAM 2"},
            {401, "Email Gateway Min NAM 3"},
            {403, "Email Gateway Min NAM 4"},
            {421, "Recent Call Made Exist ID"},
            {422, "Recent Call Received Exist ID"},
            {425, "Abbr Dialing Primary Number"},
            {428, "Active NAM Index"},
            {449, "IN Factory"},
            {450, "ADN Alert Tone Bit Array"},
            {457, "Browser WAP Sessions"},
            {471, "NAM A 2"},
            {472, "NAM B 2"},
            {476, "NAM Index 2"},
            {479, "SSDS LD A"},
            {480, "SSDS LD B"},
            {482, "SSDSC LD Index"},
            {518, "Cust Wakeup Filename"},
            {519, "Cust Goodbye Filename"},
            {520, "Default Cust Wakeup Filename"},
            {521, "Default Cust Goodbye Filename"},
            {554, "Todo List Status Record"},
            {562, "NVM Category"},
            {563, "Category Sort List"},
            {564, "ADN Category ID"},
            {565, "Category Greeting Bit Array"},
            {566, "ADN Sync Deleted Location"},
            {601, "Phone Category Alpha Tag"},
            {602, "ID ERI Tollbrook"},
            {663, "AUD ERI Tollbrook"},
            {614, "Brew Test Server"},
            {615, "Brew Default ADS test Server"},
            {616, "Brew ADS Com Server"},
            {617, "Brew Default ADS Com Server"},
            {618, "Brew Version"},
            {619, "Brew Default Version"},
            {620, "Brew BKey"},
            {621, "Brew Default BKey"},
            {644, "Brew Prov Item"},
            {646, "Brew Subscriber ID"},
            {125, "Short Message"},
            {324, "MDSM FAT Table"},
            {50004, "SCM ID"},
            {50005, "Slot Cycle Index"},
            {50017, "Analog First CHP"},
            {50018, "Analog Home SID"},
            {50020, "PCD Match"},
            {50021, "SCD Match"},
            {50032, "MIN1"},
            {50033, "MIN2"},
            {50037, "Accolc"},
            {50176, "Imsi Mcc"},
            {50177, "Imsi 11 12"},
            {50215, "Dir Number PCS"},
            {50231, "Mru2 Table"},
            {50240, "Data QNC Enabled"},
            {50241, "Data SO Set"},
            {50256, "PRL Enabled"},
            {50257, "Roaming List 683"},
            {50259, "Home SID NID"},
            {50285, "Preferred Voice SO"},
            {50297, "Data MDR Mode"},
            {50300, "Data Auto Packet Detect"},
            {50405, "Preferred For RC"},
            {50423, "Primary DNS"},
            {50424, "Secondary DNS"},
            {50429, "Data SCRM Enabled"},
            {50450, "Data TRTL Enabled"},
            {50459, "DS QCMIP"},
            {50460, "DS MIP Retries"},
            {50461, "DS MIP Retry Int"},
            {50462, "DS MIP Pre RE RRQ Time"},
            {50463, "DS MIP Num Prof"},
            {50464, "DS MIP Active Prof"},
            {50465, "DS MIP Gen User Prof"},
            {50466, "DS MIP SS User Prof"},
            {50494, "MIP MN Authenticator Time Delta"},
            {50495, "DS MIP QC DRS Opt"},
            {50546, "DS MIP 2002Bis MNHA Auth"},
            {50714, "DS MIP Enable"},
            {50889, "MIP MN Authenticator"},
            {50452, "Gps 1 Lock"},
            {50403, "Gps 1 PDE Transport"},
            {50426, "Gps 1 PDE Port"},
            {50401, "Gps 1 PDE Address"},
            {54704, "CGPS 1X PDE Server Port"},
            {54695, "CGPS 1X PDE Server Addr IPV4"},
            {50823, "Gps Privacy Level"},
            {50824, "GPS Network Access Type"},
            {50296, "SPC Change Enabled"},
            {50179, "Voice Privacy"},
            {50074, "Auto Answer"},
            {50042, "Auto NAM"},
            {50055, "Life Timer"},
            {50562, "Hybrid Pref"},
            {50010, "Preferred Mode"},
            {622, "WQM Server Name 1"},
            {623, "WQM Server Name 2"},
            {89, "Sec Grp SPC"},
            {379, "Sec Grp OTKSL"},
            {50184, "FSC"},
            {650, "MMS Server Info"},
            {606, "MMS Server URL"},
            {656, "MMS Blog Address"},
            {682, "MMS User Agent Header"},
            {683, "MMS MDN Header"},
            {686, "MMS profile Header"},
            {687, "MMS Country Code"},
            {50854, "DS MIP DMU PKOID"},
            {741, "Proxy Primary Address 1"},
            {743, "Proxy Secondary Address 1"},
            {745, "Proxy Primary Address 2"},
            {747, "Proxy Secondary Address 2"},
            {660, "Browser Info"},
            {701, "Browser Search Url"},
            {753, "Home Page Url"},
            {1085, "MIP NAI"},
            {1110, "DUN NAI"},
            {1177, "MIP User Name"},
            {1536, "MIP User Name FOTA"},
            {1967, "MIP User Name 2"},
            {1969, "MIP User Name 3"},
            {1971, "MIP User Name 4"},
            {1973, "MIP User Name 5"},
            {1497, "My Account Url"},
            {1498, "DloadServer Games Url"},
            {1499, "DloadServer Ringtones Url"},
            {1500, "DloadServer Graphics Url"},
            {729, "PDC Username EVDO"},
            {730, "PDC Password EVDO"},
            {454, "Global Feature Protected Value Default NVM"},
            {51192, "HDR Authentication Password"},
            {51194, "HDR Authentication User Id"},
            {50067, "DTMF"},
            {59999, "SMS Message Index"},
            {52825, "DS MIP Tethered NAI"},
            {50011, "System select preference"},
            {1433, "Browser MMSC Url"},
            {50006, "Max P_REV"},
            {57049, "Board Serial Number"},
            {1667, "FMC IMS FQDN"},
            {1668, "FMC IMS PUBLIC URI"},
            {1752, "FMC Phone Number"},
            {1756, "FMC WiFi Profile 1"},
            {1758, "FMC WiFi Profile 2"},
            {1760, "FMC WiFi Profile 3"},
            {1762, "FMC WiFi Profile 4"},
            {1764, "FMC WiFi Profile 5"},
            {1806, "FMC WiFi Security Profile 1"},
            {1808, "FMC WiFi Security Profile 2"},
            {1810, "FMC WiFi Security Profile 3"},
            {1812, "FMC WiFi Security Profile 4"},
            {1814, "FMC WiFi Security Profile 5"},
            {1916, "FMC BSSID PROFILE MAP"},
            {1932, "FMC PSI SETS"},
            {1436, "Picture Internal Path"},
            {1438, "Audio Internal Path"},
            {1440, "Video Internal Path"},
            {59549, "Refurbish Date Time"},
            {59548, "Refurbish Count"},
        };
        std::map<DWORD, std::string> names;
        for (const auto& [key, name] : kRows)
        {
            // The map sorts the keys, so rows may stand in any order. A key listed twice would
            // keep the name of its later row.
            names[key] = name;
        }
        return names;
    }();
    return table;
}

// Elements whose stored length may differ from their own.
bool TakesAnyLength(WORD wId)
{
    // The number alone decides, whichever numbering the element uses. CopyFrom has a narrower
    // list, 56 and 57, so 74 is flexible when loaded but not when copied.
    return wId == 56 || wId == 57 || wId == 74;
}
} // namespace

// Appends the low byte first: 0x1234 becomes 34 12. The write and read methods don't look at the
// archive's mode, so the caller has to choose by IsStoring().
void CGlymArchive::WriteWord(WORD value)
{
    m_data.push_back(static_cast<BYTE>(value));
    m_data.push_back(static_cast<BYTE>(value >> 8));
}

// Low word first, which with WriteWord makes the whole value little-endian: 0x20030219 becomes 19
// 02 03 20.
void CGlymArchive::WriteDword(DWORD value)
{
    WriteWord(static_cast<WORD>(value));
    WriteWord(static_cast<WORD>(value >> 16));
}

void CGlymArchive::WriteBytes(const BYTE* data, std::size_t length)
{
    m_data.insert(m_data.end(), data, data + length);
}

// A text of 254 bytes takes the prefix FE, one of 255 takes FF FF 00, and one of 65534 already
// takes the longest form, FF FF FF FE FF 00 00. A length byte of FF or a word of FFFF thus only
// ever announces a longer form, which is how ReadString tells them apart.
void CGlymArchive::WriteString(const std::string& text)
{
    // The length prefix of archived strings: a byte, or 0xFF and a word,
    // or 0xFF, 0xFFFF and a double word.
    if (text.size() < 0xFF)
    {
        m_data.push_back(static_cast<BYTE>(text.size()));
    }
    else if (text.size() < 0xFFFE)
    {
        m_data.push_back(0xFF);
        WriteWord(static_cast<WORD>(text.size()));
    }
    else
    {
        m_data.push_back(0xFF);
        WriteWord(0xFFFF);
        WriteDword(static_cast<DWORD>(text.size()));
    }
    WriteBytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

// The other read methods all come through here, so this is the one place that checks the end and
// moves the position. A read that fails throws before copying, leaving both the target and the
// position as they were.
void CGlymArchive::ReadBytes(BYTE* data, std::size_t length)
{
    // m_nRead never passes the size, so the subtraction can't wrap. Comparing with what is left
    // also avoids the overflow that m_nRead + length could run into.
    if (m_data.size() - m_nRead < length)
    {
        throw CArchiveException(CArchiveException::endOfFile);
    }
    std::memcpy(data, m_data.data() + m_nRead, length);
    m_nRead += length;
}

WORD CGlymArchive::ReadWord()
{
    BYTE bytes[2];
    ReadBytes(bytes, 2);
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

DWORD CGlymArchive::ReadDword()
{
    // The low word is read in a statement of its own because C++ doesn't fix the order in which
    // the operands of | are evaluated; two reads in one expression could swap the halves.
    const DWORD low = ReadWord();
    return low | (static_cast<DWORD>(ReadWord()) << 16);
}

// Undoes WriteString's prefix. 02 41 42 gives "AB"; FF FF 00 gives a length of 255, since the
// first FF is only the sign that a word follows.
std::string CGlymArchive::ReadString()
{
    BYTE first = 0;
    ReadBytes(&first, 1);
    std::size_t length = first;
    if (first == 0xFF)
    {
        length = ReadWord();
        if (length == 0xFFFF)
        {
            length = ReadDword();
        }
    }
    std::string text(length, '\0');
    ReadBytes(reinterpret_cast<BYTE*>(text.data()), length);
    return text;
}

// A key without a row gives an empty name, not an error, and find() leaves the shared table
// unchanged.
std::string CGlymElement::NameOf(DWORD dwKey)
{
    const auto& table = NameTable();
    const auto found = table.find(dwKey);
    return found == table.end() ? "" : found->second;
}

// The buffer starts as wLength zero bytes. The name's key is computed in unsigned, wider than a
// WORD, so 60000 in the second numbering looks up 110000 instead of wrapping.
CGlymElement::CGlymElement(WORD wId, WORD wLength, bool bSecondNumbering)
    : m_wId(wId), m_strName(NameOf(bSecondNumbering ? wId + 50000u : wId)),
      m_bSecondNumbering(bSecondNumbering), m_data(wLength, 0), m_wLength(wLength)
{
}

BYTE CGlymElement::SetData(const BYTE* pSource, WORD wOffset, WORD wCount)
{
    // The sum is taken in a type wider than WORD: offset 65530 and count 10 make 65540 and are
    // refused, where a WORD would wrap to 4 and pass. Nothing is written on refusal.
    if (static_cast<unsigned>(wOffset) + wCount > m_wLength)
    {
        return 0;
    }
    std::copy(pSource, pSource + wCount, m_data.begin() + wOffset);
    return 1;
}

// Replaces the whole content: 4 bytes set into a 9-byte element leave bytes 4 to 8 zero. A source
// longer than the element is refused and the old content stays.
BYTE CGlymElement::SetAll(const BYTE* pSource, WORD wCount)
{
    if (wCount > m_wLength)
    {
        return 0;
    }
    // The buffer is zeroed before the source is read, so pSource must not point into this
    // element's own buffer.
    std::fill(m_data.begin(), m_data.end(), 0);
    std::copy(pSource, pSource + wCount, m_data.begin());
    return 1;
}

// Copies bytes between elements of the same number; the numbering flag isn't compared. Other than
// for 56 and 57, the lengths must be equal too, and a refusal changes nothing.
BYTE CGlymElement::CopyFrom(const CGlymElement& other)
{
    if (other.m_wId != m_wId)
    {
        return 0;
    }
    if (m_wId == 56 || m_wId == 57)
    {
        // The target grows but never shrinks. Copying 100 bytes into a 150-byte element keeps the
        // length at 150 and zeroes the last 50. Resize drops the old bytes, which does no harm as
        // the copy below fills the whole buffer.
        if (other.m_wLength > m_wLength)
        {
            Resize(other.m_wLength);
        }
        else
        {
            std::fill(m_data.begin() + other.m_wLength, m_data.end(), 0);
        }
    }
    else if (other.m_wLength != m_wLength)
    {
        return 0;
    }
    std::copy(other.m_data.begin(), other.m_data.end(), m_data.begin());
    return 1;
}

// Gives the first wCount bytes, so a caller may ask for fewer than the element holds. Asking for
// more fails and leaves pTarget untouched.
BYTE CGlymElement::GetData(BYTE* pTarget, WORD wCount) const
{
    if (wCount > m_wLength)
    {
        return 0;
    }
    std::copy(m_data.begin(), m_data.begin() + wCount, pTarget);
    return 1;
}

void CGlymElement::Clear()
{
    std::fill(m_data.begin(), m_data.end(), 0);
}

// Doesn't keep the content: the buffer comes back all zero, even at the same size. Both members
// must change here, because the range checks use m_wLength while the copies run over m_data. A
// pointer taken from GetBuffer() earlier may no longer be valid.
void CGlymElement::Resize(WORD wCount)
{
    m_data.assign(wCount, 0);
    m_wLength = wCount;
}

// Stores 14 bytes of header (marker 4, the word 1, number 2, numbering 4, length 2) and then the
// data, so a 9-byte CGlymIMEI takes 23 bytes. Loading reads the same fields in the same order and
// throws CArchiveException on a mismatch or an early end.
void CGlymElement::Serialize(CGlymArchive& archive)
{
    if (archive.IsStoring())
    {
        archive.WriteDword(kElementMagic);
        archive.WriteWord(1);
        archive.WriteWord(m_wId);
        archive.WriteDword(m_bSecondNumbering ? 1 : 0);
        archive.WriteWord(m_wLength);
        archive.WriteBytes(m_data.data(), m_wLength);
        return;
    }
    // The word after the marker may be 0 or 1, though storing writes 1. The || reads the marker
    // first, which the stream's order requires.
    if (archive.ReadDword() != kElementMagic || archive.ReadWord() >= 2)
    {
        throw CArchiveException(CArchiveException::badIndex);
    }
    const WORD wStoredId = archive.ReadWord();
    // Elements 4695 and 4704 also load what was stored under 401 and 426. In the second numbering
    // the name table lists both members of each pair as a PDE address or a PDE port. The element
    // keeps its own number, so storing it again writes 4695 or 4704.
    const bool bIdMatches = wStoredId == m_wId || (wStoredId == 401 && m_wId == 4695) ||
                            (wStoredId == 426 && m_wId == 4704);
    if (!bIdMatches || archive.ReadDword() != (m_bSecondNumbering ? 1u : 0u))
    {
        throw CArchiveException(CArchiveException::badIndex);
    }
    // From here on the element may change. Each branch below leaves m_data at least wRead bytes
    // long, which the last copy depends on.
    const WORD wStored = archive.ReadWord();
    WORD wRead = wStored;
    if (TakesAnyLength(m_wId))
    {
        // These elements keep the larger of the two lengths: 100 stored bytes loaded into 150
        // leave the length at 150 with a zeroed tail, while 200 stored bytes make it grow to 200.
        if (wStored > m_wLength)
        {
            Resize(wStored);
        }
        else
        {
            std::fill(m_data.begin() + wStored, m_data.end(), 0);
        }
    }
    else if (wStored == 256 && m_wLength > 256)
    {
        // Being in this branch keeps the element from the Resize below. An element of 512 bytes
        // that meets 256 stored ones stays at 512: bytes 0 to 255 are replaced and the rest keep
        // their values.
        wRead = 256;
    }
    else if (wStored != m_wLength)
    {
        // Any other element takes over the stored length, shorter or longer, so GetLength() after
        // a load may differ from the length given to the constructor.
        Resize(wStored);
    }
    // Reading into a buffer of its own means that an element whose length equals the stored one
    // keeps its old bytes if the archive ends early.
    std::vector<BYTE> bytes(wStored);
    archive.ReadBytes(bytes.data(), wStored);
    std::copy(bytes.begin(), bytes.begin() + wRead, m_data.begin());
}

// The text follows the complete base part under its own marker and word. A CGlymFlexVersion of 80
// bytes with the text "AB" takes 94 bytes for the base, 6 for marker and word and 3 for the
// string, 103 in all.
void CGlymElementString::Serialize(CGlymArchive& archive)
{
    CGlymElement::Serialize(archive);
    if (archive.IsStoring())
    {
        archive.WriteDword(kStringMagic);
        archive.WriteWord(1);
        archive.WriteString(m_strText);
        return;
    }
    // The base part has been loaded by now, so a failure from here on leaves the new bytes beside
    // the old text.
    if (archive.ReadDword() != kStringMagic || archive.ReadWord() >= 2)
    {
        throw CArchiveException(CArchiveException::badIndex);
    }
    m_strText = archive.ReadString();
}

// The base call zeroes the bytes and keeps their length; the text, which has no fixed length,
// becomes empty.
void CGlymElementString::Clear()
{
    CGlymElement::Clear();
    m_strText.clear();
}

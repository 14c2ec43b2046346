#pragma once

// The property values in which a contact property bag hands a contact to
// an address book, and the address books' own store of them: each tag
// names one field of a vCard (the MAPI tags of the design where a field
// has one, typed in their low 16 bits), and a card answers, sets and
// deletes values by tag as a MAPI property object does. Both address books
// keep contacts as vCards: the MAPI kind in the desktop's address-book
// service, the system address-book kind in a folder of .vcf files.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"
#include "server/addressbook/VCard.h"

#include <span>
#include <string>
#include <string_view>

constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_BINARY = 0x0102;
constexpr ULONG PT_MV_UNICODE = 0x101F;

constexpr ULONG PropType(ULONG tag)
{
    return tag & 0xFFFF;
}
constexpr ULONG PropTag(ULONG id, ULONG type)
{
    return id << 16 | type;
}

struct SWStringArray
{
    ULONG cValues;
    char16_t** lppszW;
};

struct SPropValue
{
    ULONG ulPropTag;
    ULONG dwAlignPad;
    union
    {
        char16_t* lpszW;
        LONG l;
        FILETIME ft;
        SWStringArray MVszW;
    } Value;
};

// The tags the bag builds and the readers read.
namespace tags
{
constexpr ULONG kNickname = 0x3A4F001F;
constexpr ULONG kComment = 0x3004001F;       // the plain note
constexpr ULONG kRtfCompressed = 0x10090102; // the note, written from RTF
constexpr ULONG kDisplayName = 0x3001001F;
constexpr ULONG kSurname = 0x3A11001F;
constexpr ULONG kGivenName = 0x3A06001F;
constexpr ULONG kMiddleName = 0x3A44001F;
constexpr ULONG kPrefix = 0x3A45001F;
constexpr ULONG kGeneration = 0x3A05001F;
constexpr ULONG kPhoneticGiven = 0x802C001F;
constexpr ULONG kPhoneticFamily = 0x802D001F;
constexpr ULONG kFileUnder = 0x8005001F;
constexpr ULONG kCompany = 0x3A16001F;
constexpr ULONG kDepartment = 0x3A18001F;
constexpr ULONG kTitle = 0x3A17001F;
constexpr ULONG kOfficeLocation = 0x3A19001F;
constexpr ULONG kBirthday = 0x3A420040;           // an instant (UTC)
constexpr ULONG kWeddingAnniversary = 0x3A410040; // an instant (UTC)
constexpr ULONG kBirthdayLocal = 0x80DE0040;      // a local clock reading
constexpr ULONG kAnniversaryLocal = 0x80DF0040;   // a local clock reading
constexpr ULONG kPersonalHomePage = 0x3A50001F;
constexpr ULONG kBusinessHomePage = 0x3A51001F;
constexpr ULONG kFtpSite = 0x3A4C001F;
constexpr ULONG kImAddress = 0x8062001F;
constexpr ULONG kSpouseName = 0x3A48001F;
constexpr ULONG kChildrensNames = 0x3A58101F;
constexpr ULONG kContactEmailAddresses = 0x3A56101F;
constexpr ULONG kContactAddrTypes = 0x3A54101F;
constexpr ULONG kContactDefaultAddressIndex = 0x3A550003;
constexpr ULONG kEmail1AddrType = 0x8082001F;
constexpr ULONG kEmail1Address = 0x8083001F;
constexpr ULONG kEmail1OriginalName = 0x8084001F;
constexpr ULONG kEmail2AddrType = 0x8092001F;
constexpr ULONG kEmail2Address = 0x8093001F;
constexpr ULONG kEmail2OriginalName = 0x8094001F;
constexpr ULONG kEmail3AddrType = 0x80A2001F;
constexpr ULONG kEmail3Address = 0x80A3001F;
constexpr ULONG kEmail3OriginalName = 0x80A4001F;
constexpr ULONG kPicturePath = 0x660E001F;
constexpr ULONG kHomeFormatted = 0x801A001F;
constexpr ULONG kWorkFormatted = 0x801B001F;
constexpr ULONG kOtherFormatted = 0x801C001F;
constexpr ULONG kWorkStreet = 0x8045001F;
constexpr ULONG kWorkCity = 0x8046001F;
constexpr ULONG kWorkState = 0x8047001F;
constexpr ULONG kWorkPostalCode = 0x8048001F;
constexpr ULONG kWorkCountry = 0x8049001F;
constexpr ULONG kWorkPoBox = 0x804A001F;
constexpr ULONG kKeywords = 0x8110101F; // the named property "Keywords": the categories
// The server's own: a phone's device id and the contact's id on it (two values).
constexpr ULONG kPhoneContactId = 0x8F10101F;
// The server's own: a number of a kind no phone tag holds (17, 18 and codes
// beyond the table), as its type code in decimal and the number (two values).
constexpr ULONG kPhoneOfKind = 0x8F11101F;
// The server's own: a number's own label, as the number and its label (two
// values); it goes with the number's value of the same write.
constexpr ULONG kPhoneLabel = 0x8F12101F;
// Placeholders the bag uses for the phonetic names when it writes for the
// system address book, which gives them its own tags before writing.
constexpr ULONG kPhoneticGivenPlaceholder = 0x0000802C;
constexpr ULONG kPhoneticFamilyPlaceholder = 0x0000802D;
} // namespace tags

// The tag of a phone record's type code (1-19) for the n-th record of that
// code (home and business have two places, the second taking every number
// after the first); 0 when none holds it (kPhoneOfKind carries those).
ULONG PhoneTag(LONG type, int nth);

// Writes values onto the card, each replacing the field its tag names (a
// phone's id replaces the id of that phone only).
void SetCardProps(CVCard& card, std::span<const SPropValue> values);
// Deletes the fields the tags name (unknown tags and absent fields are no error).
void DeleteCardProps(CVCard& card, std::span<const ULONG> tagList);
// The fields a full update clears first, for each kind of address book.
std::span<const ULONG> OutlookWipeTags();
std::span<const ULONG> SystemBookWipeTags();

// The card's line for the contact's id on a phone (its value the phone's
// device id and the id), one per phone; an empty id removes that phone's.
void SetPhoneContactId(CVCard& card, std::string_view phone, std::string_view id);
std::string PhoneContactId(const CVCard& card, std::string_view phone);

// The picture of the card as a file's bytes: embedded (TYPE from the file's
// content); false when the file cannot be read (the card is unchanged).
bool EmbedPicture(CVCard& card, const std::u16string& path);
void RemovePicture(CVCard& card);

// The calendar day of an event date as the local midnight's instant (UTC),
// with the zone's whole offset at that day (half-hour zones and daylight
// saving included); a zero FILETIME when out of range.
FILETIME DateToFileTimeShifted(DATE date);
// Midnight of the date's calendar day as a clock reading (no zone).
FILETIME DateToFileTimeMidnight(DATE date);

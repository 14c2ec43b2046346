#pragma once

// What the server's tests share: the server registered and its manager
// created as the main program does, contact property bags filled from
// plain values, the records of contact items read back, and the
// independent readers and writers of both address books.

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "server/addressbook/RolodeckLib.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace rolodeck::testing
{
using platform::com::Bstr;
using platform::com::ComPtr;

inline constexpr DWORD kClassContext = 0x17;

HRESULT RegisterServer();
ComPtr<INAddrBookManager> CreateManager();
ComPtr<INPropertyContact> CreateBag();

// The contact as plain values: what a test writes and reads back.
struct Contact
{
    std::u16string display, family, given, middle, prefix, suffix, phoneticGiven, phoneticFamily;
    std::u16string nickname, note, company, department, title, office;
    std::vector<std::pair<LONG, std::u16string>> phones; // type code, number
    std::vector<std::pair<LONG, std::u16string>> sites;  // type code, url
    std::vector<std::u16string> emails;                  // in order (labels email-1...)
    struct Postal
    {
        LONG type;
        std::u16string street, city, region, code, country, pobox;
        bool operator==(const Postal&) const = default;
    };
    std::vector<Postal> postals;
    std::vector<std::pair<LONG, DATE>> events; // type code, date
    std::vector<std::pair<LONG, std::u16string>> relations;
    bool operator==(const Contact&) const = default;
};

// Fills the bag with the contact (the note as plain text and, for the MAPI
// kind, as RTF too).
void Fill(INPropertyContact* bag, const Contact& contact, bool rtfNote);
// The contact as the item gives it back.
Contact Read(INContactItem* item);
std::u16string NoteOf(INContactItem* item, bool* rtf);
std::string PictureOf(INContactItem* item, std::filesystem::path* copy = nullptr);

// Every contact of a walk, and whether it ended only at the end.
std::vector<ComPtr<INContactItem>> Walk(INAddrBook* book);
std::vector<ComPtr<INContactGroup>> WalkGroups(INAddrBook* book);
std::vector<std::u16string> Members(INContactGroup* group);
std::u16string EntryIdOf(INContactItem* item);
std::u16string NameOf(INContactGroup* group);
std::u16string EntryIdOf(INContactGroup* group);
SAFEARRAY* Strings(const std::vector<std::u16string>& texts);

// The independent reader: its JSON answer (null when it failed).
Json::Value RunReader(const std::vector<std::string>& args);
// The values of one property of a card the reader gave ("tel", "email"...).
std::vector<std::string> Values(const Json::Value& card, const char* name);

// A DATE of a calendar day.
DATE Day(int year, int month, int day);
std::string Utf8(std::u16string_view text);

// A small JPEG's bytes (any bytes serve; these start as a JPEG does).
std::string PictureBytes(char seed);
std::string Base64(const std::string& bytes);
std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& bytes);
} // namespace rolodeck::testing

/*
 * Drives the address book server through its COM interfaces on behalf of the tests, and turns what
 * crosses them into plain C++ values. Fill puts a Contact into a property bag and Read takes a
 * stored item apart into a Contact again, so a test can compare the two. A second view comes from
 * a Python program that reads the stored cards itself; Values and KindOfTel interpret its JSON.
 * EachBook prepares one of two books for each case: first the store, then the manager, then the
 * book. Records and arrays are owned memory, which the helpers here free once their texts are
 * copied.
 */
#include "server/addressbook/tests/rolodeck_test_support.h"

#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/com/record_info.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/eds/eds_service.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace rolodeck::testing
{
using platform::com::AllocBstr;

namespace
{
// The service comes up before any case runs: a case that asks for it later
// would find its client library already bound to the wrong folders, and the
// bus would start the service's programs with the wrong ones.
class EdsEnvironment : public ::testing::Environment
{
public:
    // The outcome is dropped on purpose. Where the service cannot start, the other tests still
    // run, and those that need it ask again and skip with the reason.
    void SetUp() override
    {
        std::string why;
        corvana::testing::EdsService::Get(&why);
    }
};

// Initialized before main, which is in time for the test run to call SetUp. The framework owns the
// environment and deletes it, so nothing here may; the pointer exists for the sake of the call.
[[maybe_unused]] ::testing::Environment* const kEds =
    ::testing::AddGlobalTestEnvironment(new EdsEnvironment);
} // namespace

// Calls the library's own exported function, as a registration tool would. E_FAIL means that the
// export was not found; otherwise the result is the server's own.
HRESULT RegisterServer()
{
    using PFN_Export = HRESULT (*)();
    auto registerServer = platform::module::GetProc<PFN_Export>(
        platform::module::LoadLibrary(u"Rolodeck.dll"), "DllRegisterServer");
    return registerServer ? registerServer() : E_FAIL;
}

// Registers first, since CoCreateInstance finds the class through its registration. Doing so at
// each call lets a test that has just set up a new root come straight here.
ComPtr<INAddrBookManager> CreateManager()
{
    ComPtr<INAddrBookManager> manager;
    EXPECT_EQ(RegisterServer(), S_OK);
    EXPECT_EQ(platform::com::CoCreateInstance(CLSID_NAddrBookManager, nullptr, kClassContext,
                                              INAddrBookManager::iid, manager.ReceiveVoid()),
              S_OK);
    return manager;
}

// Unlike CreateManager this registers nothing, so a test must have registered the server, or made
// a manager, before it asks for a bag.
ComPtr<INPropertyContact> CreateBag()
{
    ComPtr<INPropertyContact> bag;
    EXPECT_EQ(platform::com::CoCreateInstance(CLSID_NPropertyContact, nullptr, kClassContext,
                                              INPropertyContact::iid, bag.ReceiveVoid()),
              S_OK);
    return bag;
}

namespace
{
// The description of one record type from the server's type library, version 1.0. The caller gets
// a reference of its own and must release it.
IRecordInfo* InfoOf(const GUID& guid)
{
    IRecordInfo* info = nullptr;
    platform::com::GetRecordInfoFromGuids(LIBID_RolodeckLib, 1, 0, 0, guid, &info);
    return info;
}

// An empty text becomes a null BSTR, so a field the test left empty reaches the server as not
// given. The BSTR belongs to whatever record it is put into.
BSTR B(const std::u16string& text)
{
    return text.empty() ? nullptr : AllocBstr(text);
}

// Copies the text and frees nothing; the BSTR still belongs to its record, array or holder.
std::u16string T(BSTR text)
{
    return std::u16string(platform::com::BstrView(text));
}

// An array of records built from plain values, destroyed with the records' strings.
template <class Record, class Item, class Make>
SAFEARRAY* ArrayOf(const std::vector<Item>& items, Make make)
{
    // The array takes its own reference to the record info when it is created, so ours can go
    // right after. The array needs that info later, to find the strings inside the records when it
    // is destroyed.
    IRecordInfo* info = InfoOf(Record::guid);
    SAFEARRAY* array = platform::com::SafeArrayCreateVectorEx(
        VT_RECORD, 0, static_cast<ULONG>(items.size()), info);
    info->Release();
    auto* data = static_cast<Record*>(array->pvData);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // Stores the record as plain memory, so the strings that make allocated now belong to the
        // array and no one else may free them.
        data[i] = make(items[i]);
    }
    return array;
}

// Empties an array into a vector and destroys the array. The records returned own their strings,
// so each call needs a matching Free. A null array gives no records.
template <class Record>
std::vector<Record> Take(SAFEARRAY* array)
{
    std::vector<Record> records;
    if (!array)
    {
        return records;
    }
    IRecordInfo* info = InfoOf(Record::guid);
    const auto* data = static_cast<const Record*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    {
        // Zeroed, because RecordCopy first releases what the target holds and would take leftover
        // bytes for strings.
        Record copy{};
        // Copies the strings too; a plain assignment would leave the records pointing at texts
        // that go with the array below.
        info->RecordCopy(const_cast<Record*>(&data[i]), &copy);
        records.push_back(copy);
    }
    info->Release();
    platform::com::SafeArrayDestroy(array);
    return records;
}

// Releases the strings of the records Take returned. The vector keeps its length, but its texts
// are gone, so copy them out with T before this.
template <class Record>
void Free(std::vector<Record>& records)
{
    IRecordInfo* info = InfoOf(Record::guid);
    for (Record& record : records)
    {
        info->RecordClear(&record);
    }
    info->Release();
}

std::u16string PlainToRtfForTest(const std::u16string& text)
{
    // What the main program's conversion writes: \uN for what is not ASCII.
    std::u16string rtf = u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    for (char16_t c : text)
    {
        // Line breaks and the three characters with a meaning in RTF must be caught before the
        // plain ASCII branch, which would copy them as they are and so change the structure of the
        // note.
        if (c == u'\n')
            rtf += u"\\par ";
        else if (c == u'\\' || c == u'{' || c == u'}')
            rtf += std::u16string(u"\\") + c;
        else if (c < 0x80)
            rtf += c;
        else
            rtf += u"\\u" + platform::base::Utf8ToUtf16(std::to_string(static_cast<int16_t>(c))) +
                   u"?";
    }
    return rtf + u"\\par}";
}
} // namespace

// Leaves in the bag what the contact has: the name and organization records are always set, the
// rest only when not empty. Pass rtfNote for the Outlook book, whose build takes the note from
// NoteRTF; the plain note is put in either case.
void Fill(INPropertyContact* bag, const Contact& c, bool rtfNote)
{
    _tagStructuredName name{};
    name.sDisplayName = B(c.display);
    name.sFamilyName = B(c.family);
    name.sGivenName = B(c.given);
    name.sMiddleName = B(c.middle);
    name.sPrefix = B(c.prefix);
    name.sSuffix = B(c.suffix);
    name.sPhoneticGivenName = B(c.phoneticGiven);
    name.sPhoneticFamilyName = B(c.phoneticFamily);
    EXPECT_EQ(bag->Set_StructuredName(&name), S_OK);
    // The bag has made its copies by now, so the strings allocated by B are released here. The
    // same follows for the organization.
    IRecordInfo* info = InfoOf(_tagStructuredName::guid);
    info->RecordClear(&name);
    info->Release();
    _tagOrganization org{};
    org.sCompany = B(c.company);
    org.sDepartment = B(c.department);
    org.sTitle = B(c.title);
    org.sOfficeLocation = B(c.office);
    EXPECT_EQ(bag->Set_Organization(&org), S_OK);
    info = InfoOf(_tagOrganization::guid);
    info->RecordClear(&org);
    info->Release();
    Bstr nickname(c.nickname);
    if (!c.nickname.empty())
    {
        EXPECT_EQ(bag->put_NickName(nickname.Get()), S_OK);
    }
    Bstr note(c.note);
    if (!c.note.empty())
    {
        EXPECT_EQ(bag->put_Note(note.Get()), S_OK);
    }
    Bstr rtf(PlainToRtfForTest(c.note));
    if (rtfNote && !c.note.empty())
    {
        EXPECT_EQ(bag->put_NoteRTF(rtf.Get()), S_OK);
    }
    // Keeps the order the arrays need: hand over, check, then destroy, which also frees the
    // strings in the records.
    auto set = [](SAFEARRAY* array, auto method)
    {
        EXPECT_EQ(method(array), S_OK);
        platform::com::SafeArrayDestroy(array);
    };
    if (!c.phones.empty())
        set(ArrayOf<_tagPhone>(c.phones,
                               [](auto& p) {
                                   return _tagPhone{0, p.first, B(p.second), nullptr};
                               }),
            [&](SAFEARRAY* a) { return bag->Set_Phones(a); });
    if (!c.sites.empty())
        set(ArrayOf<_tagWebsite>(c.sites,
                                 [](auto& p) {
                                     return _tagWebsite{0, p.first, B(p.second), nullptr};
                                 }),
            [&](SAFEARRAY* a) { return bag->Set_Websites(a); });
    if (!c.emails.empty())
    {
        // ArrayOf shows make one item at a time, without its index, so the addresses are numbered
        // beforehand. Two addresses give a first record that starts with 1 and has the label
        // email-1, and a second that starts with 0 and has email-2.
        std::vector<std::pair<std::u16string, int>> numbered;
        for (std::size_t i = 0; i < c.emails.size(); ++i)
            numbered.emplace_back(c.emails[i], static_cast<int>(i + 1));
        set(ArrayOf<_tagEmail>(numbered,
                               [](auto& p)
                               {
                                   return _tagEmail{p.second == 1 ? 1 : 0, 0, B(p.first),
                                                    B(u"SMTP"),
                                                    B(u"email-" + platform::base::Utf8ToUtf16(
                                                                      std::to_string(p.second)))};
                               }),
            [&](SAFEARRAY* a) { return bag->Set_Emails(a); });
    }
    if (!c.postals.empty())
        set(ArrayOf<_tagStructuredPostal>(c.postals,
                                          [](const Contact::Postal& p)
                                          {
                                              // Zeroed, so that fields a Contact has no place for
                                              // reach the server as 0 or null.
                                              _tagStructuredPostal r{};
                                              r.lType = p.type;
                                              r.sStreet = B(p.street);
                                              r.sCity = B(p.city);
                                              r.sRegion = B(p.region);
                                              r.sPostCode = B(p.code);
                                              r.sCountry = B(p.country);
                                              r.sPoBox = B(p.pobox);
                                              return r;
                                          }),
            [&](SAFEARRAY* a) { return bag->Set_StructuredPostals(a); });
    if (!c.events.empty())
        set(ArrayOf<_tagEvent>(c.events,
                               [](auto& p) {
                                   return _tagEvent{0, p.first, p.second, nullptr};
                               }),
            [&](SAFEARRAY* a) { return bag->Set_Events(a); });
    if (!c.relations.empty())
        set(ArrayOf<_tagRelation>(c.relations,
                                  [](auto& p) {
                                      return _tagRelation{0, p.first, B(p.second), nullptr};
                                  }),
            [&](SAFEARRAY* a) { return bag->Set_Relations(a); });
}

// The counterpart of Fill: the same members in the same form, so that the two contacts can be
// compared. Of an email only the address is kept, not the first-record mark or the label Fill
// wrote.
Contact Read(INContactItem* item)
{
    Contact c;
    _tagStructuredName name{};
    EXPECT_EQ(item->Get_StructuredName(&name), S_OK);
    c.display = T(name.sDisplayName);
    c.family = T(name.sFamilyName);
    c.given = T(name.sGivenName);
    c.middle = T(name.sMiddleName);
    c.prefix = T(name.sPrefix);
    c.suffix = T(name.sSuffix);
    c.phoneticGiven = T(name.sPhoneticGivenName);
    c.phoneticFamily = T(name.sPhoneticFamilyName);
    IRecordInfo* info = InfoOf(_tagStructuredName::guid);
    // The strings the item filled in are the caller's to free. T has already copied them, so the
    // record can be cleared.
    info->RecordClear(&name);
    info->Release();
    _tagOrganization org{};
    EXPECT_EQ(item->Get_Organization(&org), S_OK);
    c.company = T(org.sCompany);
    c.department = T(org.sDepartment);
    c.title = T(org.sTitle);
    c.office = T(org.sOfficeLocation);
    info = InfoOf(_tagOrganization::guid);
    info->RecordClear(&org);
    info->Release();
    Bstr nickname;
    EXPECT_EQ(item->get_NickName(nickname.Receive()), S_OK);
    c.nickname = T(nickname.Get());
    bool rtf = false;
    // Whether the note is RTF is dropped here. A test that cares about the form has to call NoteOf
    // itself.
    c.note = NoteOf(item, &rtf);
    // One variable serves the six lists below. Take destroys the array each time, so between the
    // calls the pointer is stale and must not be used before the next Get has written it.
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(item->Get_Phones(&array), S_OK);
    auto phones = Take<_tagPhone>(array);
    for (auto& p : phones)
        c.phones.emplace_back(p.lType, T(p.sNumber));
    Free(phones);
    EXPECT_EQ(item->Get_Websites(&array), S_OK);
    auto sites = Take<_tagWebsite>(array);
    for (auto& s : sites)
        c.sites.emplace_back(s.lType, T(s.sUrl));
    Free(sites);
    EXPECT_EQ(item->Get_Emails(&array), S_OK);
    auto emails = Take<_tagEmail>(array);
    for (auto& e : emails)
        c.emails.push_back(T(e.sEmailAddr));
    Free(emails);
    EXPECT_EQ(item->Get_StructuredPostals(&array), S_OK);
    auto postals = Take<_tagStructuredPostal>(array);
    for (auto& p : postals)
        c.postals.push_back({p.lType, T(p.sStreet), T(p.sCity), T(p.sRegion), T(p.sPostCode),
                             T(p.sCountry), T(p.sPoBox)});
    Free(postals);
    EXPECT_EQ(item->Get_Events(&array), S_OK);
    auto events = Take<_tagEvent>(array);
    // Only the kind and the start date are kept, the two things Fill writes for an event.
    for (auto& e : events)
        c.events.emplace_back(e.lType, e.dtStartDate);
    Free(events);
    EXPECT_EQ(item->Get_Relations(&array), S_OK);
    auto relations = Take<_tagRelation>(array);
    for (auto& r : relations)
        c.relations.emplace_back(r.lType, T(r.sName));
    Free(relations);
    return c;
}

// Returns the note's text and tells through rtf, which must not be null, whether the item calls it
// RTF.
std::u16string NoteOf(INContactItem* item, bool* rtf)
{
    // Starts at 0 and only the low 16 bits are judged, because the server's flags are 16 bits wide
    // inside a BOOL.
    BOOL flag = 0;
    Bstr note;
    EXPECT_EQ(item->Get_Note(&flag, note.Receive()), S_OK);
    *rtf = (flag & 0xFFFF) != 0;
    return T(note.Get());
}

// Returns the picture's bytes, or an empty string when the item has none. A path whose file cannot
// be read gives <unreadable>, so a comparison fails with a telling text and is not mistaken for no
// picture.
std::string PictureOf(INContactItem* item, std::filesystem::path* copy)
{
    Bstr path;
    EXPECT_EQ(item->get_Picture(path.Receive()), S_OK);
    if (path.IsEmpty())
    {
        return {};
    }
    std::filesystem::path file = platform::base::Utf16ToUtf8(path.View());
    // Written just when there is a picture; otherwise the caller's path stays as it was.
    if (copy)
    {
        *copy = file;
    }
    return platform::fs::ReadFileContent(file).value_or("<unreadable>");
}

// Rewinds the book and collects contacts until the book reports none. The end shows in found and
// not in the result, which must be S_OK even for the last, empty answer.
std::vector<ComPtr<INContactItem>> Walk(INAddrBook* book)
{
    std::vector<ComPtr<INContactItem>> items;
    BOOL ok = 0;
    EXPECT_EQ(book->LocateToFirstContent(&ok), S_OK);
    for (;;)
    {
        ComPtr<INContactItem> item;
        BOOL found = 0;
        EXPECT_EQ(book->GetNextContact(item.Receive(), &found), S_OK);
        // The flag is 16 bits wide, so the high half is masked off before it is judged.
        if (!(found & 0xFFFF))
        {
            break;
        }
        EXPECT_TRUE(item) << "a contact found is handed out";
        items.push_back(item);
    }
    return items;
}

// The same walk for groups, with a rewind of its own, so it does not depend on where an earlier
// walk stopped.
std::vector<ComPtr<INContactGroup>> WalkGroups(INAddrBook* book)
{
    std::vector<ComPtr<INContactGroup>> groups;
    BOOL ok = 0;
    EXPECT_EQ(book->LocateToFirstContent(&ok), S_OK);
    for (;;)
    {
        ComPtr<INContactGroup> group;
        BOOL found = 0;
        EXPECT_EQ(book->GetNextContactGroup(group.Receive(), &found), S_OK);
        if (!(found & 0xFFFF))
        {
            break;
        }
        groups.push_back(group);
    }
    return groups;
}

std::vector<std::u16string> Members(INContactGroup* group)
{
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(group->GetContacts(&array), S_OK);
    std::vector<std::u16string> members;
    // A group without contacts may answer with a null array, which gives an empty list.
    if (array)
    {
        const auto* data = static_cast<const BSTR*>(array->pvData);
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
            members.push_back(T(data[i]));
        platform::com::SafeArrayDestroy(array);
    }
    return members;
}

std::u16string EntryIdOf(INContactItem* item)
{
    Bstr id;
    EXPECT_EQ(item->get_EntryID(id.Receive()), S_OK);
    return T(id.Get());
}

std::u16string NameOf(INContactGroup* group)
{
    Bstr name;
    EXPECT_EQ(group->get_DisplayName(name.Receive()), S_OK);
    return T(name.Get());
}

std::u16string EntryIdOf(INContactGroup* group)
{
    Bstr id;
    EXPECT_EQ(group->get_EntryID(id.Receive()), S_OK);
    return T(id.Get());
}

// The caller owns the array and destroys it, which frees the texts too. Unlike with B, an empty
// text goes through AllocBstr and is not turned into null.
SAFEARRAY* Strings(const std::vector<std::u16string>& texts)
{
    SAFEARRAY* array =
        platform::com::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    auto* data = static_cast<BSTR*>(array->pvData);
    for (std::size_t i = 0; i < texts.size(); ++i)
        data[i] = AllocBstr(texts[i]);
    return array;
}

// Runs the Python reader and waits for its output. An answer that begins with [ is parsed as JSON;
// anything else, such as the message of a failed run, comes back as one string value, so the
// caller still has something to show.
Json::Value RunReader(const std::vector<std::string>& args)
{
    std::vector<std::string> command{"/usr/bin/python3", CORVANA_SOURCE_DIR
                                     "/server/addressbook/tests/independent_reader.py"};
    command.insert(command.end(), args.begin(), args.end());
    corvana::testing::ProgramOutput output = corvana::testing::RunForOutput(command);
    EXPECT_TRUE(output.Succeeded()) << output.output;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(output.output);
    // The test for empty output has to come before the look at its first character.
    if (output.Succeeded() && !output.output.empty() && output.output[0] == '[')
    {
        EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    }
    else
    {
        value = output.output;
    }
    return value;
}

// One text for each line of that name on the card, in the card's order; a name the card lacks
// gives an empty list.
std::vector<std::string> Values(const Json::Value& card, const char* name)
{
    std::vector<std::string> values;
    for (const Json::Value& line : card[name])
    {
        const Json::Value& value = line["value"];
        // Lists are flattened for comparison. The parts Doe, Ann and an empty one become Doe;Ann;
        // with the empty part still marked by its semicolon. A list inside the list joins with
        // commas, so one holding A and B gives A,B.
        if (value.isArray())
        {
            std::string joined;
            for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            {
                if (value[i].isArray())
                {
                    for (const Json::Value& part : value[i])
                        joined += (joined.empty() ? "" : ",") + part.asString();
                }
                else
                {
                    joined += (i ? ";" : "") + value[i].asString();
                }
            }
            values.push_back(joined);
        }
        else
        {
            values.push_back(value.asString());
        }
    }
    return values;
}

// Prepares an empty store for the book the parameter names, then opens it. A skip returns from
// here before a manager exists, and the test's body is not run.
void EachBook::SetUp()
{
    if (GetParam() == AddrBookType_Outlook)
    {
        std::string why;
        if (!corvana::testing::EdsService::Get(&why))
        {
            GTEST_SKIP() << why;
        }
        // The service is started once and not for each case, so cards of an earlier case must be
        // removed before this one counts its own.
        RunReader({"eds-clear"});
    }
    else
    {
        // Must come before the book is opened, since the manager gives no system book while this
        // folder is absent.
        std::filesystem::create_directories(Folder());
    }
    m_manager = CreateManager();
    ASSERT_TRUE(m_manager);
    m_book = Open();
    ASSERT_TRUE(m_book);
}

std::filesystem::path EachBook::Folder() const
{
    return *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
}

// Asks the manager at each call and leaves m_book alone, so a test can compare what was stored
// with what its open book shows.
ComPtr<INAddrBook> EachBook::Open()
{
    ComPtr<INAddrBook> book;
    EXPECT_EQ(m_manager->GetAddrBookByType(GetParam(), book.Receive()), S_OK);
    return book;
}

// Goes past the server to the store itself: the service for Outlook, the folder's files for the
// other book. A mistake the server makes alike in writing and reading would show here.
Json::Value EachBook::Cards()
{
    return GetParam() == AddrBookType_Outlook ? RunReader({"eds-read"})
                                              : RunReader({"vobject-read", Folder().string()});
}

// Becomes part of the test's name, where the framework allows letters, digits and underscores
// only, so a new name here must have no spaces.
std::string BookNameOf(AddrBookType kind)
{
    return kind == AddrBookType_Outlook ? "DesktopService" : "VCardFolder";
}

const std::vector<PhoneKindTypes>& PhoneKinds()
{
    // Each row is a kind, the TYPE values written for it, and whether its code must stand beside
    // them in X-CORVANA-KIND. Kinds 7, 0 and 20 are all plain VOICE: 7 goes without a code, and
    // the code tells 0 from 20. Two rows with the same types and no code could not be told apart.
    // Tests also take the order of their numbers from this table.
    static const std::vector<PhoneKindTypes> kinds = {
        {1, {"HOME", "VOICE"}, false},
        {2, {"CELL"}, false},
        {3, {"WORK", "VOICE"}, false},
        {4, {"WORK", "FAX"}, false},
        {5, {"HOME", "FAX"}, false},
        {6, {"PAGER"}, false},
        {7, {"VOICE"}, false},
        {8, {"X-EVOLUTION-CALLBACK"}, false},
        {9, {"CAR"}, false},
        {10, {"X-EVOLUTION-COMPANY"}, false},
        {11, {"ISDN"}, false},
        {12, {"PREF"}, false},
        {13, {"FAX"}, false},
        {14, {"X-EVOLUTION-RADIO"}, false},
        {15, {"X-EVOLUTION-TELEX"}, false},
        {16, {"X-EVOLUTION-TTYTDD"}, false},
        {17, {"WORK", "CELL"}, true},
        {18, {"WORK", "PAGER"}, true},
        {19, {"X-EVOLUTION-ASSISTANT"}, false},
        {0, {"VOICE"}, true},
        {20, {"VOICE"}, true},
    };
    return kinds;
}

// Finds the one row that fits a number's parameters, or gives -1, which no row uses. VOICE with
// the code 20 passes over row 7, which carries no code, and row 0, whose code differs, and ends at
// row 20.
LONG KindOfTel(const Json::Value& tel)
{
    auto upper = [](std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<std::string> types;
    std::optional<LONG> carried;
    // Names and types are compared in upper case, as vCard does not distinguish case there.
    for (const std::string& name : tel["params"].getMemberNames())
    {
        for (const Json::Value& value : tel["params"][name])
        {
            if (upper(name) == "TYPE")
                types.push_back(upper(value.asString()));
            else if (upper(name) == "X-CORVANA-KIND")
                carried = std::stol(value.asString());
        }
    }
    // Both sides are sorted, so VOICE,HOME matches the row HOME,VOICE.
    std::sort(types.begin(), types.end());
    for (const PhoneKindTypes& row : PhoneKinds())
    {
        std::vector<std::string> expected = row.types;
        std::sort(expected.begin(), expected.end());
        // The match is exact: a type too many or a code where the row has none makes the row fail,
        // so a stray parameter shows up as -1 and not as a near kind.
        if (expected == types && row.carriesCode == carried.has_value() &&
            (!carried || *carried == row.kind))
        {
            return row.kind;
        }
    }
    return -1;
}

// The time fields stay zero, so the date is midnight and a whole number, which can be compared
// exactly.
DATE Day(int year, int month, int day)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    DATE date = 0;
    platform::base::SystemTimeToVariantTime(st, &date);
    return date;
}

std::string Utf8(std::u16string_view text)
{
    return platform::base::Utf16ToUtf8(text);
}

// Makes 3004 bytes, four fixed ones and 3000 that depend on the seed, so pictures of different
// seeds differ. Steps of 7 pass through all 256 byte values before repeating; zeros and line
// breaks are among them, which would expose code that treats the picture as text.
std::string PictureBytes(char seed)
{
    std::string bytes = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(seed + i * 7);
    return bytes;
}

// Encodes without line breaks, as one run of text. Three bytes give four characters and a shorter
// last group is filled with =, so the single byte 0x41 gives QQ== and empty input gives an empty
// text.
std::string Base64(const std::string& bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        // Goes through unsigned char, since a byte from 0x80 up would otherwise be negative and
        // set the high bits. As it is, v stays below 2^24 and v >> 18 below 64, inside the
        // alphabet without a mask.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        encoded += kAlphabet[v >> 18];
        encoded += kAlphabet[(v >> 12) & 63];
        encoded += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        encoded += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return encoded;
}

std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    // Binary, so that no byte is translated. The unnamed stream closes at the end of this
    // statement, which means the file is complete when the path is returned; a file already there
    // is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
} // namespace rolodeck::testing

// The shipped English string modules against what the programs ask of
// them: every text id the sources of the main program and of the settings
// program name (in the calls that load a text, the controls made with a
// text, the tabs, menus and tables of texts) and every id the error
// mapping hands out has a text, messages keep the placeholders their
// callers fill, and the texts name what this system has.

#include "app/shell/main/CountTexts.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/ui/support/ResModule.h"
#include "platform/base/text.h"
#include "platform/module/resource_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace
{
namespace stdfs = std::filesystem;

// The forms in which the sources ask for a text by id. The numbers of the
// group that matches are taken when they are literals of a text's range.
const std::regex kCalls(
    R"(\b(?:LoadWholeString|TextOf|Formatted|LoadResString|LoadString|GetStringLength|ResText|Text|)"
    R"(SetTitle|SetCaptionFromRes|ShowQuestion|InsertCommand|Item)\s*\(([^;{}()]*)\))");
// A control made with a text: a static of a text style, a button of a
// kind that shows its text (3, 4, 8 and 9 show a picture).
const std::regex kStatics(R"(\bStaticCreateParams\s+\w+\s*\{\s*(\d+)\s*,\s*([\w:| ]+),)");
const std::regex kButtons(R"(\bButtonCreateParams\s+\w+\s*\{\s*(\d+)\s*,\s*(\w+)\s*,)");
const std::regex kTabs(R"(TabCtrlCreateParams<\d+>\s+\w+\s*\{\s*\{[^}]*\}\s*,\s*\{([\d,\s]+)\})");
// Constants and tables of text ids by their names.
const std::regex kNamed(
    R"(constexpr\s+(?:UINT|DWORD|INT|int)\s+k\w*(?:TextIds?|Texts|Caption|Title|Names)\s*(?:\[[^\]]*\])*\s*=\s*(\{[^;]*\}|\d+)\s*;)");
const std::regex kNumber(R"((?:^|[^\w.])(\d{3,4})(?![\w.]))");

bool IsTextId(unsigned id)
{
    return (id >= 100 && id < 1000) || (id >= 3900 && id < 4000);
}

void TakeNumbers(const std::string& text, const std::string& where,
                 std::map<unsigned, std::string>& ids)
{
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kNumber);
         it != std::sregex_iterator(); ++it)
    {
        const unsigned id = static_cast<unsigned>(std::stoul((*it)[1].str()));
        if (IsTextId(id))
        {
            ids.emplace(id, where);
        }
    }
}

// Every text id the sources below `folder` name, with a file that names it.
std::map<unsigned, std::string> IdsOfSources(const stdfs::path& folder)
{
    std::map<unsigned, std::string> ids;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    {
        const stdfs::path& path = entry.path();
        const std::string generic = path.generic_string();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
            generic.find("/tests/") != std::string::npos ||
            generic.find("/bench/") != std::string::npos)
        {
            continue;
        }
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        const std::string where = path.lexically_relative(CORVANA_SOURCE_DIR).generic_string();
        for (const std::regex* form : {&kCalls, &kTabs, &kNamed})
        {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), *form);
                 it != std::sregex_iterator(); ++it)
            {
                TakeNumbers((*it)[1].str(), where, ids);
            }
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kStatics);
             it != std::sregex_iterator(); ++it)
        {
            const std::string style = (*it)[2].str();
            if (style.find("Bitmap") == std::string::npos &&
                style.find("Icon") == std::string::npos)
            {
                TakeNumbers((*it)[1].str(), where, ids);
            }
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kButtons);
             it != std::sregex_iterator(); ++it)
        {
            const std::string kind = (*it)[2].str();
            if (kind != "3" && kind != "4" && kind != "8" && kind != "9")
            {
                TakeNumbers((*it)[1].str(), where, ids);
            }
        }
    }
    return ids;
}

class ShippedTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("CORVANA_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        for (auto [module, name] :
             {std::pair{&m_main, "Wordhoard.nls"}, std::pair{&m_settings, "WordhoardCC.nls"}})
        {
            *module = platform::module::LoadResourceFile(stdfs::path(bin) / "en-US" / name);
            ASSERT_NE(*module, nullptr) << name;
        }
    }
    void TearDown() override
    {
        for (HANDLE module : {m_main, m_settings})
        {
            if (module != nullptr)
            {
                platform::module::FreeResourceFile(module);
            }
        }
    }
    // The settings program takes its own module first, then the main program's.
    std::optional<std::u16string> Text(HANDLE first, UINT id) const
    {
        auto text = platform::module::FindResourceString(first, id);
        return text || first == m_main ? text : platform::module::FindResourceString(m_main, id);
    }

    HANDLE m_main = nullptr;
    HANDLE m_settings = nullptr;
};

TEST_F(ShippedTexts, EveryIdTheSourcesAskForHasAText)
{
    const stdfs::path top(CORVANA_SOURCE_DIR);
    struct Program
    {
        stdfs::path sources;
        HANDLE module;
    };
    for (const Program& program :
         {Program{top / "app", m_main}, Program{top / "tools" / "settings", m_settings}})
    {
        const std::map<unsigned, std::string> ids = IdsOfSources(program.sources);
        EXPECT_GT(ids.size(), program.module == m_main ? 100u : 5u) << "the scan finds the forms";
        for (const auto& [id, where] : ids)
        {
            const auto text = Text(program.module, id);
            EXPECT_TRUE(text && !text->empty()) << "text " << id << " asked for in " << where;
        }
    }
}

// Each code of the error mapping's tables reaches the history with its
// reason; those that name the phone have one place for its name, the
// others none (they are shown as they are).
TEST_F(ShippedTexts, EveryErrorMessageHasATextWithItsPlaceholders)
{
    std::set<UINT> seen;
    for (INT32 source = enumErrorSource_Common; source <= enumErrorSource_WebAccessContext;
         ++source)
    {
        for (INT32 code = 0; code < 0x8000; ++code)
        {
            for (INT32 detail = 0; detail <= 5; ++detail)
            {
                const auto message = FindErrorMessage(source, code, detail);
                if (!message)
                {
                    continue;
                }
                seen.insert(message->id);
                const auto text = Text(m_main, message->id);
                ASSERT_TRUE(text && !text->empty())
                    << "text " << message->id << " of code " << code;
                std::size_t places = 0;
                for (std::size_t at = text->find(u'%'); at != std::u16string::npos;
                     at = text->find(u'%', at + 2))
                {
                    EXPECT_EQ(text->substr(at, 2), u"%s") << message->id;
                    ++places;
                }
                if (!message->withDeviceName)
                {
                    EXPECT_EQ(places, 0u) << "text " << message->id << " is shown as it is";
                }
                else
                {
                    EXPECT_LE(places, 1u) << "text " << message->id << " names the phone once";
                }
            }
        }
    }
    // The three tables of the mapping (one text serves two of them).
    EXPECT_EQ(seen.size(), 42u);
}

// A failed transfer reaches the history with its reason, the phone named
// where the message names it; a message the PC side shares is taken as it
// is, not dropped for want of a place for the name.
TEST_F(ShippedTexts, AFailedTransferIsToldWithItsReason)
{
    CResModule resources;
    ASSERT_TRUE(InitResourceModules(&resources));
    struct Case
    {
        INT32 source;
        INT32 code;
        INT32 detail;
        std::u16string text;
    };
    for (const Case& c :
         {Case{enumErrorSource_DeviceTransfer, 0x700F, 4,
               u"There is not enough free space on RW512."},
          Case{enumErrorSource_DeviceTransfer, 0x700F, 5, *Text(m_main, 365)},
          Case{enumErrorSource_PCTransfer, 12953, 0, *Text(m_main, 365)},
          Case{enumErrorSource_DeviceTransfer, 0x7011, 0,
               u"RW512 did not answer. Check that the phone is connected and unlocked."},
          Case{enumErrorSource_DeviceTransfer, 0x7021, 0, *Text(m_main, 393)}})
    {
        std::u16string text = u"as it was";
        GetErrorMessage(&resources, c.source, c.code, c.detail, u"RW512", &text);
        EXPECT_EQ(text, c.text) << c.code;
    }
    FreeResourceModules(&resources);
}

// Every code of the error mapping's three tables as the design gives them,
// and every code beside them, against the shipped texts: a code of a table
// gets its text, the device-transfer codes that name the phone (0x7011,
// 0x701B, and 0x700F by its item kind) with the phone's name (at most 128
// characters of it) in the text's place for it; any other code, and every
// code of the sources without a table, leaves the caller's text as it was.
TEST_F(ShippedTexts, EachErrorCodeGivesTheTextOfItsTableTheNamedOnesWithThePhone)
{
    struct Message
    {
        INT32 code;
        UINT id;
        bool named = false;
    };
    const std::vector<Message> common = {{1, 357}, {2, 358}, {3, 402}, {4, 359}, {5, 360}};
    const std::vector<Message> pcTransfer = {
        {12949, 361}, {12950, 362}, {12951, 363}, {12952, 403}, {12953, 365}, {12954, 364},
        {12955, 366}, {12956, 367}, {12957, 369}, {12958, 368}, {12959, 401}, {12960, 400}};
    const std::vector<Message> deviceTransfer = {
        {0x7001, 370}, {0x7003, 372},       {0x7004, 373},       {0x7005, 374}, {0x7006, 375},
        {0x7007, 358}, {0x7009, 376},       {0x700B, 377},       {0x700C, 378}, {0x700D, 379},
        {0x700E, 380}, {0x7011, 382, true}, {0x7012, 383},       {0x7013, 384}, {0x7014, 386},
        {0x7017, 385}, {0x7018, 387},       {0x701B, 388, true}, {0x701C, 389}, {0x701D, 390},
        {0x701E, 368}, {0x7020, 392},       {0x7021, 393},       {0x7022, 395}, {0x7024, 394},
        {0x7027, 396}};
    CResModule resources;
    ASSERT_TRUE(InitResourceModules(&resources));
    const std::u16string phone = u"RW512 of " + std::u16string(200, u'x');
    const std::u16string shownName = phone.substr(0, 128);
    // The shipped text of the id, the phone named where it names it.
    const auto expected = [&](const Message& message)
    {
        std::u16string text = Text(m_main, message.id).value_or(u"");
        if (const std::size_t at = text.find(u"%s"); message.named && at != std::u16string::npos)
        {
            text.replace(at, 2, shownName);
        }
        return text;
    };
    const auto check =
        [&](INT32 source, INT32 code, INT32 detail, const std::optional<Message>& message)
    {
        std::u16string text = u"as it was";
        GetErrorMessage(&resources, source, code, detail, phone, &text);
        EXPECT_EQ(text, message ? expected(*message) : u"as it was")
            << "source " << source << ", code " << code << ", detail " << detail;
    };
    const auto inTable = [](const std::vector<Message>& table, INT32 code)
    {
        const auto found = std::find_if(table.begin(), table.end(),
                                        [code](const Message& m) { return m.code == code; });
        return found == table.end() ? std::nullopt : std::optional<Message>(*found);
    };
    for (INT32 code = -1; code <= 7; ++code)
    {
        check(enumErrorSource_Common, code, 0, inTable(common, code));
    }
    for (INT32 code = 12947; code <= 12962; ++code)
    {
        check(enumErrorSource_PCTransfer, code, 0, inTable(pcTransfer, code));
    }
    for (INT32 code = 0x6FFF; code <= 0x7029; ++code)
    {
        for (INT32 detail = 0; detail <= 6; ++detail)
        {
            std::optional<Message> message = inTable(deviceTransfer, code);
            if (code == 0x700F)
            {
                // By the item kind: 3 and 5 the PC's free space, 2 and 4 the phone's.
                if (detail == 3 || detail == 5)
                {
                    message = Message{code, 365, true};
                }
                else if (detail == 2 || detail == 4)
                {
                    message = Message{code, 381, true};
                }
            }
            check(enumErrorSource_DeviceTransfer, code, detail, message);
        }
    }
    for (const INT32 source : {INT32{enumErrorSource_Transcoder}, INT32{enumErrorSource_WebAccess},
                               INT32{enumErrorSource_WebAccessContext}, INT32{6}})
    {
        for (INT32 code : {1, 5, 12953, 0x7001, 0x7011})
        {
            check(source, code, 0, std::nullopt);
        }
    }
    // The phone's name reaches the texts that have a place for it.
    std::u16string named = u"as it was";
    GetErrorMessage(&resources, enumErrorSource_DeviceTransfer, 0x701B, 0, u"RW512", &named);
    EXPECT_NE(named.find(u"RW512"), std::u16string::npos) << platform::base::Utf16ToUtf8(named);
    FreeResourceModules(&resources);
}

// A count of one is said in the singular ("1 video"), any other in the
// plural, both with the placeholder the page fills.
TEST_F(ShippedTexts, ACountOfOneIsSingular)
{
    struct Case
    {
        UINT plural;
        std::u16string one, two;
    };
    for (const Case& c :
         {Case{421, u"%I64d song", u"%I64d songs"}, Case{420, u"%I64d photo", u"%I64d photos"},
          Case{417, u"%I64d video", u"%I64d videos"},
          Case{416, u"%I64d podcast", u"%I64d podcasts"}, Case{307, u"%d contact", u"%d contacts"}})
    {
        EXPECT_EQ(Text(m_main, CountTextId(c.plural, 1)), c.one) << c.plural;
        for (long long count : {0LL, 2LL, 12LL})
        {
            EXPECT_EQ(CountTextId(c.plural, count), c.plural) << count;
        }
        EXPECT_EQ(Text(m_main, c.plural), c.two);
    }
    EXPECT_EQ(CountTextId(232, 1), 232u) << "a text of no count stays";
}

// The texts name what a Linux desktop has: no program or folder of
// another system where no such thing exists, and counts of one singular.
TEST_F(ShippedTexts, NameWhatThisSystemHasInsteadOfWhatItLacks)
{
    const char* foreign[] = {"Windows", "Outlook", "[WINDOWS_MEDIA_PLAYER]"};
    for (UINT id = 1; id < 4000; ++id)
    {
        for (HANDLE module : {m_main, m_settings})
        {
            const auto text = platform::module::FindResourceString(module, id);
            if (!text)
            {
                continue;
            }
            const std::string utf8 = platform::base::Utf16ToUtf8(*text);
            for (const char* word : foreign)
            {
                EXPECT_EQ(utf8.find(word), std::string::npos) << id << ": " << utf8;
            }
        }
    }
}
} // namespace

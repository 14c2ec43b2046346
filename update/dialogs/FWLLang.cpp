/*
 * Looks up a dialog text by key in an XML file, for the language and country the environment
 * names. GetString drives it: it takes the two locale parts, then asks ReadLangNode for up to
 * three folders in turn, and the first text that is not empty wins. Nothing is kept between calls,
 * so a changed environment or file shows at the next lookup. FillFields stands apart and works on
 * a text already fetched.
 */
#include "update/dialogs/FWLLang.h"

#include "platform/base/text.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/FWLXMLDocument.h"

#include <cctype>
#include <cstdlib>

namespace Firmlift
{
namespace
{
// "es_MX.UTF-8@euro" -> language "es", country "mx"; the first of the
// locale variables that is set, as the C library chooses.
std::pair<std::string, std::string> LocaleParts()
{
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
        {
            locale = value;
            break;
        }
    }
    // The encoding and modifier go first: "MX.UTF-8" holds a dot and digits, so lower() would
    // return the empty text for the country.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const std::size_t cut = locale.find('_');
    auto lower = [](std::string text)
    {
        std::string out;
        for (char c : text)
        {
            // Anything but letters would not be a folder name (and would
            // change the path expression).
            if (!std::isalpha(static_cast<unsigned char>(c)))
            {
                return std::string();
            }
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    };
    std::string language = lower(locale.substr(0, cut));
    std::string country = cut == std::string::npos ? std::string() : lower(locale.substr(cut + 1));
    // "C.UTF-8", "POSIX" and an unset locale all end here as English; a country, if there is one,
    // is kept.
    if (language.empty() || language == "c" || language == "posix")
    {
        return {"en", country};
    }
    return {language, country};
}
} // namespace

std::filesystem::path GetLangFilePath()
{
    return EngineFolder() / "FWLLang.xml";
}

std::string GetLanguageCode()
{
    return LocaleParts().first;
}

std::string GetCountryCode()
{
    return LocaleParts().second;
}

std::string FallbackFolder(const std::string& language, const std::string& country)
{
    // "es" with "mx", or with no country at all, gives "es-la"; only the country "es" goes on to
    // the plain "es" folder.
    if (language == "es" && country != "es")
    {
        return "es-la";
    }
    if (language == "zh")
    {
        return country == "sg" ? "zh-cn" : "zh-tw";
    }
    if (language == "nn")
    {
        return "nb";
    }
    return language;
}

std::u16string ReadLangNode(const std::string& xpath)
{
    CFWLXMLDocument document;
    std::string text;
    if (!document.Load(GetLangFilePath().string()) || !document.GetNodeText(xpath, nullptr, &text))
    {
        return {};
    }
    std::u16string wide = platform::base::Utf8ToUtf16(text);
    // The limit counts UTF-16 units, so it is applied after the conversion and not to the UTF-8
    // bytes.
    if (wide.size() > kMaxLangText)
    {
        wide.resize(kMaxLangText);
    }
    return wide;
}

std::u16string GetString(const std::string& key)
{
    const std::string language = GetLanguageCode();
    const std::string country = GetCountryCode();
    const std::string base = "/STRINGS/" + key + "/";
    // Without a country there is no "<language>-<country>" folder to ask.
    std::u16string text =
        country.empty() ? std::u16string() : ReadLangNode(base + language + "-" + country);
    if (text.empty())
    {
        text = ReadLangNode(base + FallbackFolder(language, country));
    }
    if (text.empty())
    {
        text = ReadLangNode(base + "en");
    }
    return text;
}

std::u16string FillFields(const std::u16string& text, const std::vector<std::u16string>& fields)
{
    std::u16string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's')
        {
            if (next < fields.size())
            {
                out += fields[next];
            }
            // Counts on past the last field, so surplus placeholders vanish: "%s of %s" with the
            // one field "5" gives "5 of ".
            ++next;
            ++i;
        }
        else if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%')
        {
            // Both signs are consumed here, so "%%s" gives a literal "%s" and takes no field.
            out += u'%';
            ++i;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}
} // namespace Firmlift

#pragma once

// The update dialogs' texts: "FWLLang.xml" beside the engine library, one
// element per key under STRINGS and one per language folder under it
// ("en", "en-us", "es-la", ...). A key is looked up for the user's
// language and country, then in the language's fallback folder, then in
// "en"; a missing, unreadable or malformed file, or a key without text in
// any of the three, gives the empty text. The file is read afresh for every
// lookup. Texts are shown as they are: their placeholders are filled by
// FillFields, never handed to a formatting function.

#include <filesystem>
#include <string>
#include <vector>

namespace Firmlift
{
// At most this many characters of a text are kept.
constexpr std::size_t kMaxLangText = 1024;

std::filesystem::path GetLangFilePath();
// The user's ISO 639 language ("en" when it cannot be had) and ISO 3166
// country (empty), lower-cased, from the locale of the environment.
std::string GetLanguageCode();
std::string GetCountryCode();
// The folder looked up after "<language>-<country>".
std::string FallbackFolder(const std::string& language, const std::string& country);
std::u16string ReadLangNode(const std::string& xpath);
std::u16string GetString(const std::string& key);

// The text with each "%s" replaced by the next field (the empty text once
// the fields run out) and "%%" by "%"; every other "%" stays as it is.
std::u16string FillFields(const std::u16string& text, const std::vector<std::u16string>& fields);
} // namespace Firmlift

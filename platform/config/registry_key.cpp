/*
 * Turns a registry tree into text and back, and holds the operations on one key of that tree.
 * SerializeRegistry prints the header and hands each hive root to Write, which recurses through
 * the subkeys. ParseRegistry goes the other way line by line: Walk finds or creates the key a
 * bracketed line names, and ParseValue adds the value lines after it. Subkeys and values are
 * looked up by case-folded name, while the spelling first given is kept beside it. There is no
 * locking here, so callers that share a tree must provide it.
 */
#include "platform/config/registry_key.h"

#include "platform/base/case.h"
#include "platform/base/text.h"

#include <charconv>

namespace platform::config
{
namespace
{
constexpr std::string_view kHeader = "CORVANA-REGISTRY 1";

// Hive names are matched by exact spelling, while the components below go through Add, which folds
// case. Missing parents are created on the way, so a key's line need not follow its parent's. An
// empty component, as in "HKEY_USERS\\A", gives null.
CRegistryKey* Walk(RegistryRoots& roots, std::u16string_view path)
{
    std::size_t split = path.find(u'\\');
    std::u16string hive(path.substr(0, split));
    CRegistryKey* key = &roots[hive];
    key->name = hive;
    while (split != std::u16string_view::npos)
    {
        path.remove_prefix(split + 1);
        split = path.find(u'\\');
        std::u16string_view part = path.substr(0, split);
        if (part.empty())
        {
            return nullptr;
        }
        key = &key->Add(part);
    }
    return key;
}

// Works on UTF-8 bytes; '%' (0x25) becomes "%25" whatever special holds, or Unescape would take a
// literal one for the start of an escape.
std::string Escape(std::u16string_view name, std::string_view special)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // As a signed char, a byte from 0x80 up would pass for a control character and index kHex with
    // a negative number.
    for (unsigned char c : base::Utf16ToUtf8(name))
    {
        if (c < 0x20 || c == 0x7F || c == '%' ||
            special.find(static_cast<char>(c)) != std::string_view::npos)
        {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
        else
        {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> HexBytes(std::string_view text)
{
    if (text.size() % 2 != 0)
    {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        int hi = Hex(text[i]);
        int lo = Hex(text[i + 1]);
        if (hi < 0 || lo < 0)
        {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

std::optional<std::u16string> Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out.push_back(text[i]);
            continue;
        }
        // Near the end of the text substr gives fewer than two characters: a single digit fails in
        // HexBytes for its odd length, and none gives an empty string, hence the size check.
        auto byte = HexBytes(text.substr(i + 1, 2));
        if (!byte || byte->size() != 1)
        {
            return std::nullopt;
        }
        out += *byte;
        i += 2;
    }
    return base::Utf8ToUtf16Strict(out);
}

// The path arrives already escaped. A key without values still gets its line, otherwise it would
// vanish on reload. A value named Size of type 4 with bytes 10 00 00 00 is written as
// "Size"=4:10000000.
void Write(const CRegistryKey& key, const std::string& path, std::string& out)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "[" + path + "]\n";
    for (const auto& [name, value] : key.Values())
    {
        out += "\"" + Escape(name, "\"") + "\"=" + std::to_string(value.type) + ":";
        for (BYTE b : value.data)
        {
            out += {kHex[b >> 4], kHex[b & 15]};
        }
        out += "\n";
    }
    for (const auto& [folded, child] : key.subkeys)
    {
        Write(*child, path + "\\" + Escape(child->name, "[]\\"), out);
    }
}

// One value line: "name"=type:hex
bool ParseValue(std::string_view line, CRegistryKey& key)
{
    // In "Size"=4:10000000 the closing quote is at 5 and the colon at 8, which leaves Size, 4 and
    // the hex digits. Escape writes a quote inside a name as %22, so the first "= ends the name.
    std::size_t close = line.find("\"=", 1);
    std::size_t colon = close == std::string_view::npos ? close : line.find(':', close + 2);
    if (line.size() < 2 || line[0] != '"' || colon == std::string_view::npos)
    {
        return false;
    }
    auto name = Unescape(line.substr(1, close - 1));
    std::string_view typeText = line.substr(close + 2, colon - close - 2);
    auto data = HexBytes(line.substr(colon + 1));
    // Decimal digits only, and a type that fits a DWORD: anything else is a
    // damaged store, not a value to cut down.
    DWORD type = 0;
    const char* typeEnd = typeText.data() + typeText.size();
    auto [stop, error] = std::from_chars(typeText.data(), typeEnd, type);
    if (!name || !data || typeText.empty() || error != std::errc() || stop != typeEnd)
    {
        return false;
    }
    key.SetValue(*name, RegistryValue{type, std::vector<BYTE>(data->begin(), data->end())});
    return true;
}
} // namespace

CRegistryKey* CRegistryKey::Find(std::u16string_view child) const
{
    auto it = subkeys.find(base::FoldCase(child));
    return it == subkeys.end() ? nullptr : it->second.get();
}

CRegistryKey& CRegistryKey::Add(std::u16string_view child)
{
    auto& slot = subkeys[base::FoldCase(child)];
    if (!slot)
    {
        slot = std::make_unique<CRegistryKey>();
        slot->name = child;
    }
    return *slot;
}

bool CRegistryKey::Remove(std::u16string_view child)
{
    return subkeys.erase(base::FoldCase(child)) > 0;
}

// The pointer leads into the m_values vector, so adding or removing a value of this key can
// invalidate it.
const RegistryValue* CRegistryKey::Value(std::u16string_view valueName) const
{
    auto it = m_valueIndex.find(base::FoldCase(valueName));
    return it == m_valueIndex.end() ? nullptr : &m_values[it->second].second;
}

void CRegistryKey::SetValue(std::u16string_view valueName, RegistryValue value)
{
    // The index entry takes the current size because the new value is appended right after. A
    // known name keeps its position and first spelling, and just its type and data are replaced.
    auto [it, added] = m_valueIndex.try_emplace(base::FoldCase(valueName), m_values.size());
    if (!added)
    {
        m_values[it->second].second = std::move(value);
        return;
    }
    m_values.emplace_back(std::u16string(valueName), std::move(value));
}

bool CRegistryKey::RemoveValue(std::u16string_view valueName)
{
    auto it = m_valueIndex.find(base::FoldCase(valueName));
    if (it == m_valueIndex.end())
    {
        return false;
    }
    const std::size_t position = it->second;
    m_valueIndex.erase(it);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(position));
    // Positions behind the erased value move down by one: with A, B, C at 0, 1, 2, removing B must
    // turn C's 2 into 1, or Value would read past the end.
    for (auto& [folded, at] : m_valueIndex)
    {
        if (at > position)
        {
            --at;
        }
    }
    return true;
}

void CRegistryKey::ClearValues()
{
    m_values.clear();
    m_valueIndex.clear();
}

std::string SerializeRegistry(const RegistryRoots& roots)
{
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [hive, root] : roots)
    {
        Write(root, Escape(hive, "[]\\"), out);
    }
    return out;
}

std::optional<RegistryRoots> ParseRegistry(std::string_view text)
{
    RegistryRoots roots;
    CRegistryKey* current = nullptr;
    bool first = true;
    while (!text.empty())
    {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (first)
        {
            if (line != kHeader)
            {
                return std::nullopt;
            }
            first = false;
            continue;
        }
        if (line.empty())
        {
            continue;
        }
        if (line.front() == '[' && line.back() == ']')
        {
            // Components are unescaped one by one: an escaped '\' is part of a name.
            std::u16string path;
            std::string_view rest = line.substr(1, line.size() - 2);
            for (std::size_t split = 0; split != std::string_view::npos;)
            {
                split = rest.find('\\');
                auto part = Unescape(rest.substr(0, split));
                // Walk splits the joined path at each '\' again, so a name holding one after
                // unescaping is refused: A%5CB would otherwise turn into the two keys A and B.
                if (!part || part->find(u'\\') != std::u16string::npos)
                {
                    return std::nullopt;
                }
                path += (path.empty() ? u"" : u"\\") + *part;
                rest.remove_prefix(split == std::string_view::npos ? rest.size() : split + 1);
            }
            if (!(current = Walk(roots, path)))
            {
                return std::nullopt;
            }
            continue;
        }
        if (!current || !ParseValue(line, *current))
        {
            return std::nullopt;
        }
    }
    // Empty text never reached the header check, so it is refused here and not taken for an empty
    // registry.
    if (first)
    {
        return std::nullopt;
    }
    return roots;
}
} // namespace platform::config

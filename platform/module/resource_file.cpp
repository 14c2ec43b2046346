/*
 * Reads a resource file into memory, checks its entry table once and answers later lookups from an
 * index of spans into those bytes. LoadResourceFile passes the content through Parse and puts the
 * result in a process-wide handle table, where the lookups find it again. Strings are decoded anew
 * on each request, while other data is handed out as a view without copying. WriteResourceFile
 * produces the same layout that Parse accepts.
 */
#include "platform/module/resource_file.h"

#include "platform/base/handle_table.h"
#include "platform/fs/atomic_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace platform::module
{
namespace
{
constexpr char kMagic[4] = {'C', 'R', 'S', 'F'};
constexpr DWORD kVersion = 1;
// Three 32-bit words (magic, version, count) make 12 bytes; the four words of an entry make 16.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEntrySize = 16;

struct LoadedFile
{
    // The spans in entries point into this buffer, so it must not change once Parse has filled
    // them.
    std::vector<BYTE> bytes;
    std::map<std::pair<DWORD, UINT>, std::span<const BYTE>> entries;
};

base::HandleTable<HANDLE, LoadedFile>& Files()
{
    static auto* table = new base::HandleTable<HANDLE, LoadedFile>(0x40000);
    return *table;
}

// Does no bounds check: the caller makes sure that four bytes exist at the position. Each byte is
// widened before the shift, so a high top byte never lands in a sign bit.
DWORD ReadWord(const std::vector<BYTE>& bytes, std::size_t at)
{
    return static_cast<DWORD>(bytes[at]) | (static_cast<DWORD>(bytes[at + 1]) << 8) |
           (static_cast<DWORD>(bytes[at + 2]) << 16) | (static_cast<DWORD>(bytes[at + 3]) << 24);
}

void PutWord(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
    }
}

std::shared_ptr<LoadedFile> Parse(std::vector<BYTE> bytes)
{
    auto file = std::make_shared<LoadedFile>();
    // Moved to its final place first, because the spans built below must point at the storage the
    // file keeps.
    file->bytes = std::move(bytes);
    const std::vector<BYTE>& b = file->bytes;
    if (b.size() < kHeaderSize || std::memcmp(b.data(), kMagic, 4) != 0 ||
        ReadWord(b, 4) != kVersion)
    {
        return nullptr;
    }
    const std::size_t count = ReadWord(b, 8);
    // Dividing avoids a product that a huge count could overflow. A 44-byte file has room for (44
    // - 12) / 16 = 2 entries, so a count of 3 is refused.
    if (count > (b.size() - kHeaderSize) / kEntrySize)
    {
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        std::size_t at = kHeaderSize + i * kEntrySize;
        std::size_t offset = ReadWord(b, at + 8);
        std::size_t size = ReadWord(b, at + 12);
        // Compared by subtraction so that offset plus size cannot wrap. In a 100-byte file, offset
        // 90 with size 20 fails as 20 > 10; offset 100 with size 0 passes as empty data.
        if (offset > b.size() || size > b.size() - offset)
        {
            return nullptr;
        }
        // With a repeated type and id the first entry is kept.
        file->entries.try_emplace({ReadWord(b, at), ReadWord(b, at + 4)},
                                  std::span<const BYTE>(b.data() + offset, size));
    }
    return file;
}

std::shared_ptr<LoadedFile> Get(HANDLE handle)
{
    return Files().Find(handle);
}
} // namespace

HANDLE LoadResourceFile(const std::filesystem::path& path)
{
    auto content = fs::ReadFileContent(path);
    if (!content)
    {
        return nullptr;
    }
    auto file = Parse(std::vector<BYTE>(content->begin(), content->end()));
    if (!file)
    {
        return nullptr;
    }
    return Files().Add(std::move(file));
}

BOOL FreeResourceFile(HANDLE handle)
{
    return Files().Take(handle) ? TRUE : FALSE;
}

bool IsResourceFile(HANDLE handle)
{
    return Get(handle) != nullptr;
}

// An unknown handle and an absent id both give nullopt; an entry without data gives an empty span
// instead.
std::optional<std::span<const BYTE>> FindResourceData(HANDLE handle, DWORD type, UINT id)
{
    auto file = Get(handle);
    if (!file)
    {
        return std::nullopt;
    }
    auto it = file->entries.find({type, id});
    if (it == file->entries.end())
    {
        return std::nullopt;
    }
    // The span stays valid while the file is loaded (the caller holds it).
    return it->second;
}

std::optional<std::u16string> FindResourceString(HANDLE handle, UINT id)
{
    auto file = Get(handle);
    if (!file)
    {
        return std::nullopt;
    }
    auto it = file->entries.find({RESOURCE_TYPE_STRING, id});
    if (it == file->entries.end())
    {
        return std::nullopt;
    }
    std::span<const BYTE> data = it->second;
    // An odd last byte is dropped: 5 bytes give 2 characters.
    std::u16string text(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return text;
}

int LoadStringW(HANDLE file, UINT id, WCHAR* buffer, int size)
{
    if (!buffer || size <= 0)
    {
        return 0;
    }
    auto text = FindResourceString(file, id);
    if (!text)
    {
        // The buffer is terminated even when there is no text, so the caller can use it without
        // testing the result.
        buffer[0] = 0;
        return 0;
    }
    // One place is kept for the terminator: 8 characters into a buffer of 5 copy 4 and put the
    // zero at index 4.
    int count = std::min<int>(static_cast<int>(text->size()), size - 1);
    std::copy_n(text->begin(), count, buffer);
    buffer[count] = 0;
    return count;
}

std::vector<BYTE> StringResourceData(std::u16string_view text)
{
    std::vector<BYTE> data;
    for (char16_t c : text)
    {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    return data;
}

bool WriteResourceFile(const std::filesystem::path& path, const std::vector<ResourceEntry>& entries)
{
    std::vector<BYTE> out(kMagic, kMagic + 4);
    PutWord(out, kVersion);
    PutWord(out, static_cast<DWORD>(entries.size()));
    // Data starts right after the table. Two entries of 6 and 4 bytes get the offsets 12 + 2 * 16
    // = 44 and 50, and the file ends at 54.
    std::size_t offset = kHeaderSize + entries.size() * kEntrySize;
    for (const ResourceEntry& entry : entries)
    {
        PutWord(out, entry.type);
        PutWord(out, entry.id);
        PutWord(out, static_cast<DWORD>(offset));
        PutWord(out, static_cast<DWORD>(entry.data.size()));
        offset += entry.data.size();
    }
    // Must follow the same order as the table loop, as the offsets were summed up in that order.
    for (const ResourceEntry& entry : entries)
    {
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return fs::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}
} // namespace platform::module

#pragma once

// A fixed-layout record kept small while it waits: most of such a record is
// the zero padding of its text fields, so the packed form keeps only the
// spans between long runs of zero bytes, each with its offset. Unpacking
// gives back the record byte for byte. Packing and unpacking cost one pass
// over the record; the packed form costs its spans' bytes and eight bytes a
// span (a tagged song's 4 KB metadata record, a job record of three paths:
// a few hundred bytes). Not locked.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::base
{
class PackedBytes
{
public:
    bool Empty() const { return !m_bHeld; }
    // The record's own size.
    std::size_t RecordSize() const { return m_recordSize; }
    // What the packed form holds, in bytes.
    std::size_t Size() const { return m_spans.size() * sizeof(Span) + m_bytes.size(); }

    void Clear()
    {
        m_spans = {};
        m_bytes = {};
        m_recordSize = 0;
        m_bHeld = false;
    }

    void Pack(const void* record, std::size_t size)
    {
        Clear();
        const auto* bytes = static_cast<const unsigned char*>(record);
        std::size_t at = 0;
        while (at < size)
        {
            while (at < size && bytes[at] == 0)
            {
                ++at;
            }
            if (at == size)
            {
                break;
            }
            // A span ends at a run of zeros long enough to be worth a span
            // of its own (the zero halves of UTF-16 text stay inside).
            std::size_t end = at; // past the span's last non-zero byte
            std::size_t next = at;
            while (next < size && next - end < kGap)
            {
                end = bytes[next] != 0 ? next + 1 : end;
                ++next;
            }
            m_spans.push_back(
                {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at)});
            m_bytes.append(reinterpret_cast<const char*>(bytes + at), end - at);
            at = next;
        }
        m_spans.shrink_to_fit();
        m_bytes.shrink_to_fit();
        m_recordSize = size;
        m_bHeld = true;
    }

    // Writes the record into `out`, RecordSize() bytes.
    void UnpackInto(void* out) const
    {
        auto* bytes = static_cast<unsigned char*>(out);
        std::memset(bytes, 0, m_recordSize);
        std::size_t from = 0;
        for (const Span& span : m_spans)
        {
            std::memcpy(bytes + span.offset, m_bytes.data() + from, span.length);
            from += span.length;
        }
    }

private:
    static constexpr std::size_t kGap = 8;
    struct Span
    {
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::vector<Span> m_spans;
    std::string m_bytes;
    std::size_t m_recordSize = 0;
    bool m_bHeld = false;
};

// The same for a record of one type.
template <class Record>
class PackedRecord
{
    static_assert(std::is_trivially_copyable_v<Record>);

public:
    bool Empty() const { return m_bytes.Empty(); }
    std::size_t Size() const { return m_bytes.Size(); }
    void Clear() { m_bytes.Clear(); }
    void Pack(const Record& record) { m_bytes.Pack(&record, sizeof(Record)); }

    // The record as packed (zeroed when nothing is held); null without
    // memory for it.
    std::unique_ptr<Record> Unpack() const
    {
        std::unique_ptr<Record> record(new (std::nothrow) Record{});
        if (record && !m_bytes.Empty())
        {
            m_bytes.UnpackInto(record.get());
        }
        return record;
    }

private:
    PackedBytes m_bytes;
};
} // namespace platform::base

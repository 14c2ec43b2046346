// OBEX responses: the header walk over the raw input, then the input as the
// phone's byte stream behind VYXReadData for each operation that reads
// fields from a response, delivered in pieces whose size the first byte
// picks.

#include "phonelink/protocols/Obex.h"
#include "phonelink/protocols/fuzz/fuzz_target.h"
#include "phonelink/protocols/tests/fake_core.h"

#include <algorithm>
#include <cstring>

namespace
{
void Walk(const std::uint8_t* data, std::size_t size)
{
    static const int kWanted[] = {enumOBEXHeaderId_Body, enumOBEXHeaderId_Who,
                                  enumOBEXHeaderId_ConnectionId, enumOBEXHeaderId_Time};
    for (int kind : {enumOBEXPacketKind_Connect, enumOBEXPacketKind_Other})
    {
        for (int hi : kWanted)
        {
            std::unique_ptr<CVYXOBEXHeader> header;
            // A header is kept only where the walk found one whole.
            static_cast<void>(CVYXOBEXHeader::FindHeaderInPacket(static_cast<int>(size), data, kind,
                                                                 hi, &header));
            if (header && header->GetLength())
            {
                volatile BYTE last = header->GetValue()[header->GetLength() - 1];
                (void)last;
            }
        }
    }
}

void Run(CVYXOBEXOperation& operation, const CVYXOBEXHeaderList& headers)
{
    operation.Prepare(1, 5);
    operation.SetHeaders(headers);
    operation.SetVYXReadDataRetries(1);
    operation.Execute();
}
} // namespace

VYX_FUZZ_TARGET(ObexResponses)
{
    Walk(data, size);
    if (size == 0)
    {
        return;
    }
    vyxtest::FakeCore core("");
    std::size_t piece = 1 + data[0] % 8;
    std::size_t position = 1;
    core.writeData = [](WORD, int, int, const void*, DWORD*, DWORD) { return 0; };
    core.readData = [&](WORD, int, int, void* buffer, DWORD* length, DWORD)
    {
        std::size_t given = std::min<std::size_t>({*length, piece, size - position});
        *length = static_cast<DWORD>(given);
        if (given == 0)
        {
            return 63;
        }
        std::memcpy(buffer, data + position, given);
        position += given;
        return 0;
    };
    CVYXOBEXHeader target;
    const BYTE uuid[] = {0xF9, 0xEC, 0x7B, 0xC4};
    if (target.CopyDataByte(enumOBEXHeaderId_Target, sizeof uuid, uuid, false) != 0)
    {
        return;
    }
    CVYXOBEXHeaderConnId connection(7);
    tagOBEXGetRecord record;
    std::vector<std::string> lines;
    std::vector<BYTE> block(300, 0x41);
    tagOBEXPutRecord put{255, block.data(), static_cast<DWORD>(block.size())};
    // Each operation reads on where the one before it stopped.
    CVYXOBEXConnOperation connect(4096);
    Run(connect, {&target});
    CVYXOBEXConnOperation plain(4096);
    Run(plain, {});
    CVYXOBEXGetInitOperation getInit(&record);
    Run(getInit, {&connection});
    CVYXOBEXGetDataOperation getData(&record);
    Run(getData, {&connection});
    CVYXOBEXPathOperation path(2);
    Run(path, {&connection});
    CVYXOBEXPutInitOperation putInit(&put);
    Run(putInit, {&connection});
    CVYXOBEXDirOperation dir(&lines);
    Run(dir, {&connection});
}

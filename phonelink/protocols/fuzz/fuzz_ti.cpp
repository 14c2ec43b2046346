// The TI boot ROM's replies: the raw input as every reply type, then a ">c"
// reply after an ident reply of the chip the first byte picks, its length
// and announced total near the fixed fields the length checks guard.

#include "phonelink/protocols/ODMParser.h"
#include "phonelink/protocols/fuzz/fuzz_target.h"

namespace
{
int ParseAs(CODMParser& parser, const std::vector<BYTE>& reply, int type)
{
    tagTIPacket packet;
    packet.nReceivedLength = static_cast<int>(reply.size());
    packet.nType = type;
    return parser.Parse(reply.empty() ? nullptr : reply.data(), &packet);
}
} // namespace

VYX_FUZZ_TARGET(TIBootRomReplies)
{
    std::vector<BYTE> raw(data, data + size);
    CODMParser parser;
    for (int type = enumTIReplyType_Ident; type <= enumTIReplyType_CBlock + 1; ++type)
    {
        ParseAs(parser, raw, type);
    }
    parser.FindCBlockLength(raw.data(), static_cast<DWORD>(raw.size()));
    if (size < 3)
    {
        return;
    }
    static const std::size_t kIdentLengths[] = {36, 28, 30};
    std::vector<BYTE> ident(kIdentLengths[data[0] % 3], data[0]);
    ident[0] = '>';
    ident[1] = 'i';
    ParseAs(parser, ident, enumTIReplyType_Ident);
    std::vector<BYTE> reply{'>', 'c'};
    for (std::size_t i = 0; i < 1300u + data[1]; ++i)
    {
        reply.push_back(size > 3 ? data[3 + i % (size - 3)] : 0);
    }
    std::size_t total = 1300u + data[2];
    reply[2] = static_cast<BYTE>(total);
    reply[3] = static_cast<BYTE>(total >> 8);
    ParseAs(parser, reply, enumTIReplyType_CBlock);
}

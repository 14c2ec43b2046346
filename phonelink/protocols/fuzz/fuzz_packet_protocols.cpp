// The packet protocols' decoders: the first byte picks the decoder and the
// request it answers, the rest is the reply.

#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/R4VProtocol.h"
#include "phonelink/protocols/VANTProtocol.h"
#include "phonelink/protocols/fuzz/fuzz_target.h"

// First byte 10, for example, picks decoder 4 (10 % 6), technology 2 (10 & 3) and opcode 10.
VYX_FUZZ_TARGET(PacketProtocolDecoders)
{
    // An empty input has no selector byte, and data + 1 would lie past its end.
    if (size == 0)
    {
        return;
    }
    std::vector<BYTE> reply(data + 1, data + size);
    BYTE request[64];
    int length = 0;
    std::unique_ptr<C_Protocol> protocol;
    switch (data[0] % 6)
    {
    case 0:
        protocol = std::make_unique<C_SCIProtocol>();
        break;
    case 1:
        protocol = std::make_unique<C_CDMA_SCIProtocol>();
        break;
    case 2:
        protocol = std::make_unique<C_R4V_Protocol>();
        break;
    case 3:
        protocol = std::make_unique<C_R4V_SCIProtocol>();
        break;
    case 4:
        protocol = std::make_unique<C_VANT_Protocol>();
        break;
    default:
    {
        auto etm = std::make_unique<C_ETM_Protocol>();
        etm->Encode(0, 1, data[0], nullptr, 0, request, sizeof request, &length);
        // FindFrame takes a writable buffer and length, so it works on a copy and Decode still
        // sees the original reply.
        std::vector<BYTE> copy = reply;
        DWORD found = static_cast<DWORD>(copy.size());
        etm->FindFrame(copy.data(), &found);
        protocol = std::move(etm);
        break;
    }
    }
    // Encoding first sets the state a reply is matched against: a new C_VANT_Protocol stores
    // sequence 0, so its reply needs 0 in byte 1 to get beyond "ACK".
    protocol->Encode(data[0] & 3, 1, data[0], nullptr, 0, request, sizeof request, &length);
    CStringArray strings;
    protocol->Decode(reply, strings);
}

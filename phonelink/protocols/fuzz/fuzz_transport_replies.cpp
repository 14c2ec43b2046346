// What a phone announces to the transports: poll replies, queued replies
// and the serial receive buffer.

#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/Transport.h"
#include "phonelink/protocols/fuzz/fuzz_target.h"

#include <cstring>

// Feeds one input to the poll parser, the queued-reply request and, for each technology from 0 to
// 3, a serial transport whose receive buffer is filled directly. Calls build on each other: Accept
// and ReadQueued set up the lengths and data that the getters after them hand back.
VYX_FUZZ_TARGET(TransportReplies)
{
    CPollingRequest poll;
    poll.Parse(data, static_cast<DWORD>(size));
    CQueuedDataRequest queued;
    queued.Accept(data, static_cast<DWORD>(size), 4, size % 2 ? 4 : 0);
    for (int n = 0; n <= 4; ++n)
    {
        int length = queued.GetRecordLength(n);
        const BYTE* record = queued.GetRecordData(n);
        if (record && length > 0)
        {
            // The volatile read forces a real access to the last byte, so an announced length
            // beyond the stored data trips the sanitizers.
            volatile BYTE last = record[length - 1];
            (void)last;
        }
    }
    C_ETM_Protocol etm;
    for (int technology = 0; technology < 4; ++technology)
    {
        CVYXSerialTransport serial(technology, &etm);
        // Clamped because memcpy would otherwise run past the receive buffer.
        std::size_t copied = std::min<std::size_t>(size, CVYXSerialTransport::kCapacity);
        if (copied)
        {
            std::memcpy(serial.Buffer(), data, copied);
        }
        int status = 0;
        CError error;
        serial.CheckPollReply(static_cast<DWORD>(copied), &status, error);
        if (serial.ReadQueued(0, 0, 4, 8, 0).IsSuccess() && serial.GetReplyLength(1) > 0)
        {
            volatile BYTE last = serial.GetReplyData(1)[serial.GetReplyLength(1) - 1];
            (void)last;
        }
    }
}

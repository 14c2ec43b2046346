#pragma once

// PTP transactions of our own on a phone's MTP interface, beside the
// session libmtp holds on it: libmtp reads no object property wider than 64
// bits, so the phone's 128-bit persistent ids are read this way. Only
// transactions without data or with data from the phone are made.
//
// The channel goes through the usbfs file libmtp opened for the device
// (found among the process's descriptors by its device node), on which
// libmtp has claimed the interface: a second file could not claim it. The
// descriptor is libmtp's, so the channel must go before libmtp releases the
// device. Its transfers are synchronous bulk transfers, which the kernel
// completes inside the call, so libusb, which reaps the asynchronous
// transfers of that file, never meets them. The caller holds the device's
// lock, as for every libmtp call, so the two never interleave. Our
// transactions are numbered apart from libmtp's.

#include "platform/wpd/values.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::wpd
{
class IPtpChannel
{
public:
    struct Answer
    {
        std::uint16_t response = 0;
        std::vector<std::uint32_t> parameters;
        Bytes data;
    };
    virtual ~IPtpChannel() = default;
    // False when the exchange itself failed (the command not taken, no
    // answer in time, a malformed one); the channel is then of no more use.
    virtual bool Transact(std::uint16_t operation, const std::vector<std::uint32_t>& parameters,
                          Answer& answer) = 0;
};

// The channel on the usbfs file of `deviceNode` ("/dev/bus/usb/001/007")
// that holds its MTP interface: the first interface of `descriptors` (the
// device's, as the device tree read them; empty: read from the file) with
// a bulk IN, a bulk OUT and an interrupt IN endpoint. Null, with the
// reason, when there is none.
std::unique_ptr<IPtpChannel> OpenUsbfsChannel(const std::string& deviceNode,
                                              const std::vector<std::uint8_t>& descriptors,
                                              std::string& why);
} // namespace platform::wpd

/*
 * Carries PTP transactions over a usbfs file that this process already has open. OpenUsbfsChannel
 * looks through the process's own descriptors for the device node, finds the interface and its
 * endpoints in the USB descriptors, and claims the interface before it builds a channel. Each
 * transaction then sends one command block and reads blocks until the response arrives. The
 * channel neither opens nor closes the file, so whoever owns the descriptor must keep it open for
 * as long as the channel is used.
 */
#include "platform/device/usb_descriptors.h"
#include "platform/wpd/mtp_channel.h"
#include "platform/wpd/ptp.h"

#include <cerrno>
#include <filesystem>
#include <linux/usbdevice_fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::wpd
{
namespace
{
// Applies to each bulk transfer separately, so a transaction of many reads can last longer in
// total.
constexpr unsigned kTimeoutMs = 5000;
// A multiple of every bulk packet size, and within what usbfs moves at once.
constexpr std::size_t kReadSize = 16384;
// libmtp numbers its transactions from 0 upwards; ours start far above.
constexpr std::uint32_t kFirstTransaction = 0x80000000;
constexpr std::uint8_t kDescriptorEndpoint = 5;

struct MtpEndpoints
{
    unsigned interface = 0;
    std::uint8_t bulkIn = 0;
    std::uint8_t bulkOut = 0;
};

// The first interface with exactly a bulk IN, a bulk OUT and an interrupt
// IN endpoint, as libmtp picks it.
std::optional<MtpEndpoints> FindMtpInterface(const std::vector<std::uint8_t>& descriptors)
{
    std::optional<MtpEndpoints> found;
    MtpEndpoints current;
    int endpoints = 0;
    bool interrupt = false;
    // The count must be exactly three, so an interface with an extra endpoint is passed over even
    // when it has the right kinds.
    auto complete = [&]
    { return endpoints == 3 && interrupt && current.bulkIn != 0 && current.bulkOut != 0; };
    for (const device::UsbDescriptor& d : device::SplitDescriptors(descriptors))
    {
        if (d.type == device::kDescriptorInterface && d.bytes.size() >= 9)
        {
            // An interface is complete only when the next one begins or the list ends, since its
            // endpoint descriptors follow it. Hence the same test here and after the loop.
            if (complete())
            {
                return current;
            }
            current = MtpEndpoints{d.bytes[2], 0, 0};
            endpoints = 0;
            interrupt = false;
        }
        else if (d.type == kDescriptorEndpoint && d.bytes.size() >= 7)
        {
            ++endpoints;
            const std::uint8_t address = d.bytes[2];
            // The low two bits of the attributes give the transfer type, 2 for bulk and 3 for
            // interrupt; bit 7 of the address means IN. Address 0x81 with type 2 is thus the bulk
            // IN endpoint, and 0x02 with type 2 the bulk OUT one.
            const std::uint8_t kind = d.bytes[3] & 3;
            if (kind == 2 && (address & 0x80) != 0)
            {
                current.bulkIn = address;
            }
            else if (kind == 2)
            {
                current.bulkOut = address;
            }
            else if (kind == 3 && (address & 0x80) != 0)
            {
                interrupt = true;
            }
        }
    }
    if (complete())
    {
        found = current;
    }
    return found;
}

// Runs one transaction at a time over the borrowed descriptor: Transact writes the command through
// Bulk and collects the answer through ReadBlock. The first failure of any step marks the channel
// broken for good, because bytes left in the pipe could otherwise be taken for the answer to a
// later command. A caller that wants to go on after that needs a new channel.
class UsbfsChannel final : public IPtpChannel
{
public:
    // The descriptor is libmtp's, borrowed while libmtp holds the device.
    UsbfsChannel(int fd, MtpEndpoints endpoints) : m_fd(fd), m_endpoints(endpoints) {}

    bool Transact(std::uint16_t operation, const std::vector<std::uint32_t>& parameters,
                  Answer& answer) override
    {
        // Cleared before the broken check, so a refused call never leaves the previous answer
        // behind. A call that fails after its data block can still leave that data here, so the
        // answer counts only when the result is true.
        answer = Answer();
        if (m_broken)
        {
            return false;
        }
        const std::uint32_t transaction = m_next++;
        Bytes command = ptp::Block(ptp::kCommandBlock, operation, transaction, parameters);
        std::size_t moved = 0;
        // A short write counts as a failure too, since the device would be left with part of a
        // command.
        m_broken = !Bulk(m_endpoints.bulkOut, command.data(), command.size(), moved) ||
                   moved != command.size();
        while (!m_broken)
        {
            Bytes block;
            std::optional<ptp::Header> header;
            // The order matters: header is looked at only after ReadBlock succeeded, which
            // guarantees that it is set. A block with another transaction number breaks the
            // channel.
            m_broken = !ReadBlock(block, header) || header->transaction != transaction;
            if (m_broken)
            {
                break;
            }
            if (header->type == ptp::kDataBlock)
            {
                // ReadBlock has made sure that the block holds at least a header. The loop goes
                // on, since the response follows the data; an operation without data goes straight
                // to the response.
                answer.data.assign(block.begin() + ptp::kHeaderSize, block.end());
            }
            else if (header->type == ptp::kResponseBlock)
            {
                answer.response = header->code;
                answer.parameters = ptp::ParametersOf(block);
                return true;
            }
        }
        return false;
    }

private:
    bool Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::size_t& moved)
    {
        usbdevfs_bulktransfer transfer{endpoint, static_cast<unsigned>(length), kTimeoutMs, data};
        int result = -1;
        // A signal can interrupt the ioctl, and the same transfer is then issued again. Other
        // errors, a timeout among them, end it.
        do
        {
            result = ::ioctl(m_fd, USBDEVFS_BULK, &transfer);
        } while (result < 0 && errno == EINTR);
        if (result < 0)
        {
            return false;
        }
        moved = static_cast<std::size_t>(result);
        return true;
    }

    // One container from the bulk IN endpoint; the zero-length packet that
    // ends a container of whole packets is passed over.
    bool ReadBlock(Bytes& block, std::optional<ptp::Header>& header)
    {
        Bytes chunk(kReadSize);
        // Expects an empty block and reads until a header is there. A single empty transfer is
        // allowed, as it may be left over from the container before; a second one fails, so a
        // silent device cannot hold the loop.
        for (int zeroLengthPackets = 0; block.size() < ptp::kHeaderSize;)
        {
            std::size_t moved = 0;
            if (!Bulk(m_endpoints.bulkIn, chunk.data(), chunk.size(), moved) ||
                (moved == 0 && ++zeroLengthPackets > 1))
            {
                return false;
            }
            block.insert(block.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(moved));
        }
        header = ptp::ReadHeader(block.data(), block.size());
        // The header's length covers the whole container. With a length of 20000, the first read
        // can bring 16384 bytes and the next the other 3616. An empty transfer here means that the
        // container stopped short.
        while (header && block.size() < header->length)
        {
            std::size_t moved = 0;
            if (!Bulk(m_endpoints.bulkIn, chunk.data(), chunk.size(), moved) || moved == 0)
            {
                return false;
            }
            block.insert(block.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(moved));
        }
        // A device sends one container a transfer: more bytes are a fault.
        return header && block.size() == header->length;
    }

    int m_fd;
    MtpEndpoints m_endpoints;
    std::uint32_t m_next = kFirstTransaction;
    // Set by a failed step in Transact and not reset anywhere.
    bool m_broken = false;
};

// The descriptors a usbfs file gives from its start.
std::vector<std::uint8_t> DescriptorsOf(int fd)
{
    std::vector<std::uint8_t> bytes(4096);
    // Reads at offset 0 without moving the file position, which the descriptor's owner shares. A
    // failed read gives an empty list, in which no interface is found.
    const ssize_t read = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}
} // namespace

std::unique_ptr<IPtpChannel> OpenUsbfsChannel(const std::string& deviceNode,
                                              const std::vector<std::uint8_t>& descriptors,
                                              std::string& why)
{
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed))
    {
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        // The node as the process opened it, perhaps below another root.
        if (failed || target.size() < deviceNode.size() ||
            target.compare(target.size() - deviceNode.size(), deviceNode.size(), deviceNode) != 0)
        {
            continue;
        }
        const int fd = std::atoi(entry.path().filename().c_str());
        // Descriptors given by the caller take precedence; the file is asked only when there are
        // none.
        const std::optional<MtpEndpoints> endpoints =
            FindMtpInterface(descriptors.empty() ? DescriptorsOf(fd) : descriptors);
        if (!endpoints)
        {
            why = "the device shows no MTP interface";
            return nullptr;
        }
        // Claiming again succeeds only on the file that holds the interface.
        unsigned interface = endpoints->interface;
        if (::ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0)
        {
            // The same node may be open more than once in this process, so a refused claim moves
            // on to the next descriptor.
            continue;
        }
        return std::make_unique<UsbfsChannel>(fd, *endpoints);
    }
    why = "no file of this process holds the device's MTP interface";
    return nullptr;
}
} // namespace platform::wpd

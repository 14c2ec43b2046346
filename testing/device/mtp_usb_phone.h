#pragma once

// Test support: a simulated phone reached over USB as libmtp reaches a
// phone. umockdev serves the phone's device (phone_mtp.umockdev, loaded
// into a bed of the test's own) and the transfers of its device node come
// here: control transfers are answered from the device's descriptors and
// strings, the PTP containers of the bulk endpoints go to the phone's MTP
// face (SimulatedBackend::AnswerMtp) and its answers come back on the bulk
// IN endpoint as a device sends them (packets of 512 bytes, a zero-length
// packet after a container of a multiple of that), and transfers on the
// interrupt endpoint stay pending, as no event is sent. Both libusb's
// asynchronous transfers and synchronous bulk transfers are served.

#include "platform/wpd/ptp.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/device/umockdev_bed.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <linux/usbdevice_fs.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvana::testing
{
class MtpUsbPhone
{
public:
    // Loads phone_mtp.umockdev into `bed` and answers for `phone` of `phones`.
    MtpUsbPhone(UmockdevBed& bed, std::shared_ptr<platform::wpd::SimulatedBackend> phones,
                std::string phone)
        : m_phones(std::move(phones)), m_phone(std::move(phone))
    {
        m_why = bed.LoadFile(UmockdevBed::PhoneRecording("phone_mtp.umockdev"));
        ReadDescriptors(UmockdevBed::PhoneRecording("phone_mtp.umockdev"));
        m_handler =
            static_cast<UMockdevIoctlBase*>(g_object_new(umockdev_ioctl_base_get_type(), nullptr));
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&MtpUsbPhone::HandleIoctl), this);
        GError* error = nullptr;
        if (m_why.empty() && !umockdev_testbed_attach_ioctl(bed.Get(), kNode, m_handler, &error))
        {
            m_why = error ? error->message : std::string("cannot attach to ") + kNode;
        }
        g_clear_error(&error);
    }
    ~MtpUsbPhone()
    {
        g_signal_handlers_disconnect_by_data(m_handler, this);
        g_object_unref(m_handler);
    }
    MtpUsbPhone(const MtpUsbPhone&) = delete;
    MtpUsbPhone& operator=(const MtpUsbPhone&) = delete;

    static constexpr const char* kNode = "/dev/bus/usb/001/007";

    // Empty when the phone is on the bus, else why not.
    const std::string& Why() const { return m_why; }
    // The operations of the transactions the phone answered, in order.
    std::vector<std::uint16_t> Operations()
    {
        std::lock_guard hold(m_lock);
        return m_operations;
    }
    // The requests of the device node that nothing here answers.
    std::vector<unsigned long> Unanswered()
    {
        std::lock_guard hold(m_lock);
        return m_unanswered;
    }

private:
    static constexpr std::size_t kPacket = 512;

    struct Submitted
    {
        gulong address = 0; // the client's URB
        unsigned type = 0;
        unsigned endpoint = 0;
        int length = 0;
        bool done = false;
        int status = 0;
        std::vector<std::uint8_t> in; // what an IN transfer received
    };

    // A container on its way to the host, and whether a zero-length packet
    // follows it.
    struct Outgoing
    {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        bool zeroLengthPacket = false;
    };

    static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<MtpUsbPhone*>(self)->Handle(client);
        return TRUE;
    }

    // The descriptors and the strings they name, as the recording has them.
    void ReadDescriptors(const std::string& recording)
    {
        const std::map<std::string, unsigned> strings = {
            {"A: manufacturer=", 1}, {"A: product=", 2}, {"A: serial=", 3}};
        const std::string descriptors = "H: descriptors=";
        std::ifstream in(recording);
        for (std::string line; std::getline(in, line);)
        {
            for (const auto& [key, index] : strings)
            {
                if (line.rfind(key, 0) == 0)
                {
                    m_strings[index] = line.substr(key.size());
                }
            }
            if (line.rfind(descriptors, 0) == 0)
            {
                for (std::size_t at = descriptors.size(); at + 1 < line.size(); at += 2)
                {
                    m_descriptors.push_back(
                        static_cast<std::uint8_t>(std::stoi(line.substr(at, 2), nullptr, 16)));
                }
            }
        }
        m_strings[4] = "MTP"; // the interface's
    }

    void Handle(UMockdevIoctlClient* client)
    {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard hold(m_lock);
        int result = 0;
        int error = 0;
        if (request == USBDEVFS_SUBMITURB)
        {
            error = Submit(arg) ? 0 : EINVAL;
        }
        else if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
        {
            error = Reap(arg) ? 0 : EAGAIN;
        }
        else if (request == USBDEVFS_DISCARDURB)
        {
            error = Discard(arg) ? 0 : EINVAL;
        }
        else if (request == USBDEVFS_BULK)
        {
            result = Bulk(arg, error);
        }
        else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE ||
                 request == USBDEVFS_CLEAR_HALT || request == USBDEVFS_RESETEP ||
                 request == USBDEVFS_SETINTERFACE || request == USBDEVFS_SETCONFIGURATION)
        {
            error = 0;
        }
        else if (request == USBDEVFS_GETDRIVER)
        {
            error = ENODATA; // no kernel driver holds the interface
        }
        else
        {
            m_unanswered.push_back(request);
            error = ENOTTY;
        }
        umockdev_ioctl_client_complete(client, error == 0 ? result : -1, error);
    }

    UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size)
    {
        GError* error = nullptr;
        UMockdevIoctlData* resolved =
            umockdev_ioctl_data_resolve(data, offset, static_cast<gsize>(size), &error);
        g_clear_error(&error);
        return resolved;
    }

    bool Submit(UMockdevIoctlData* arg)
    {
        UMockdevIoctlData* urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
        if (!urbData)
        {
            return false;
        }
        const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urbData->data);
        Submitted submitted;
        submitted.address = urbData->client_addr;
        submitted.type = urb->type;
        submitted.endpoint = urb->endpoint;
        submitted.length = urb->buffer_length;
        UMockdevIoctlData* buffer = urb->buffer_length > 0
                                        ? Resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                  static_cast<std::size_t>(urb->buffer_length))
                                        : nullptr;
        const std::uint8_t* bytes = buffer ? buffer->data : nullptr;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL)
        {
            if (!bytes || urb->buffer_length < 8)
            {
                return false;
            }
            Control(bytes, submitted);
        }
        else if ((urb->endpoint & 0x80) == 0)
        {
            Receive(bytes, static_cast<std::size_t>(urb->buffer_length));
            submitted.done = true;
        }
        m_submitted.push_back(std::move(submitted));
        Deliver();
        return true;
    }

    // A control transfer: the setup packet, then the data stage.
    void Control(const std::uint8_t* setup, Submitted& submitted)
    {
        submitted.done = true;
        const std::uint8_t requestType = setup[0];
        const std::uint8_t request = setup[1];
        const unsigned value = setup[2] | setup[3] << 8;
        const std::size_t length = static_cast<std::size_t>(setup[6] | setup[7] << 8);
        std::vector<std::uint8_t> answer;
        if (requestType == 0x80 && request == 6) // GET_DESCRIPTOR
        {
            answer = Descriptor(value >> 8, value & 0xFF);
            if (answer.empty())
            {
                submitted.status = -EPIPE; // a stall: no such descriptor
                return;
            }
        }
        else if ((requestType & 0x80) != 0 && request == 0) // GET_STATUS
        {
            answer = {0, 0};
        }
        else if ((requestType & 0x80) != 0 && request == 8) // GET_CONFIGURATION
        {
            answer = {1};
        }
        else if ((requestType & 0x60) != 0)
        {
            submitted.status = -EPIPE; // neither class nor vendor requests are known
            return;
        }
        answer.resize(std::min(answer.size(), length));
        submitted.in.assign(8, 0); // the setup packet stays in front
        submitted.in.insert(submitted.in.end(), answer.begin(), answer.end());
    }

    std::vector<std::uint8_t> Descriptor(unsigned type, unsigned index)
    {
        if (type == 1)
        {
            return {m_descriptors.begin(),
                    m_descriptors.begin() + std::min<std::size_t>(18, m_descriptors.size())};
        }
        if (type == 2 && index == 0 && m_descriptors.size() > 18)
        {
            return {m_descriptors.begin() + 18, m_descriptors.end()};
        }
        if (type != 3)
        {
            return {};
        }
        if (index == 0)
        {
            return {4, 3, 0x09, 0x04}; // US English
        }
        auto it = m_strings.find(index);
        if (it == m_strings.end())
        {
            return {};
        }
        std::vector<std::uint8_t> descriptor{static_cast<std::uint8_t>(2 + 2 * it->second.size()),
                                             3};
        for (char c : it->second)
        {
            descriptor.push_back(static_cast<std::uint8_t>(c));
            descriptor.push_back(0);
        }
        return descriptor;
    }

    // Bytes on the bulk OUT endpoint: containers, collected until whole.
    void Receive(const std::uint8_t* bytes, std::size_t size)
    {
        if (bytes)
        {
            m_out.insert(m_out.end(), bytes, bytes + size);
        }
        while (true)
        {
            const auto header = platform::wpd::ptp::ReadHeader(m_out.data(), m_out.size());
            if (!header || m_out.size() < header->length)
            {
                return;
            }
            std::vector<std::uint8_t> block(m_out.begin(), m_out.begin() + header->length);
            m_out.erase(m_out.begin(), m_out.begin() + header->length);
            if (header->type == platform::wpd::ptp::kCommandBlock)
            {
                m_command = header->code;
                m_transaction = header->transaction;
                m_parameters = platform::wpd::ptp::ParametersOf(block);
                if (!platform::wpd::SimulatedBackend::MtpTakesData(m_command))
                {
                    Run({});
                }
            }
            else if (header->type == platform::wpd::ptp::kDataBlock)
            {
                Run(platform::wpd::Bytes(block.begin() + platform::wpd::ptp::kHeaderSize,
                                         block.end()));
            }
        }
    }

    void Run(const platform::wpd::Bytes& data)
    {
        m_operations.push_back(m_command);
        const auto reply = m_phones->AnswerMtp(m_phone, m_command, m_parameters, data);
        if (reply.response == 0)
        {
            return; // unplugged: nothing comes back
        }
        if (reply.data)
        {
            Queue(platform::wpd::ptp::DataBlock(m_command, m_transaction, *reply.data));
        }
        Queue(platform::wpd::ptp::Block(platform::wpd::ptp::kResponseBlock, reply.response,
                                        m_transaction, reply.parameters));
    }

    void Queue(std::vector<std::uint8_t> block)
    {
        const bool zeroLength = block.size() % kPacket == 0;
        m_outgoing.push_back(Outgoing{std::move(block), 0, zeroLength});
    }

    // Up to `length` bytes of the host's next transfer on the bulk IN
    // endpoint; a transfer ends at a container's last, short packet.
    std::vector<std::uint8_t> Take(std::size_t length)
    {
        std::vector<std::uint8_t> bytes;
        if (m_outgoing.empty())
        {
            return bytes;
        }
        Outgoing& next = m_outgoing.front();
        const std::size_t n = std::min(length, next.bytes.size() - next.sent);
        bytes.assign(next.bytes.begin() + static_cast<std::ptrdiff_t>(next.sent),
                     next.bytes.begin() + static_cast<std::ptrdiff_t>(next.sent + n));
        next.sent += n;
        if (next.sent == next.bytes.size())
        {
            // A transfer that stopped short took the zero-length packet too;
            // a full one leaves it for the next transfer.
            if (next.zeroLengthPacket && n == length && n != 0)
            {
                next.bytes.clear();
                next.sent = 0;
                next.zeroLengthPacket = false;
            }
            else
            {
                m_outgoing.pop_front();
            }
        }
        return bytes;
    }

    // Completes the pending bulk IN transfers that have something to take.
    void Deliver()
    {
        for (Submitted& s : m_submitted)
        {
            if (s.done || s.type != USBDEVFS_URB_TYPE_BULK || (s.endpoint & 0x80) == 0 ||
                m_outgoing.empty())
            {
                continue;
            }
            s.in = Take(static_cast<std::size_t>(s.length));
            s.done = true;
        }
    }

    // The first finished transfer goes back to the client, with what it moved.
    bool Reap(UMockdevIoctlData* arg)
    {
        Deliver();
        auto it = std::find_if(m_submitted.begin(), m_submitted.end(),
                               [](const Submitted& s) { return s.done; });
        if (it == m_submitted.end())
        {
            return false;
        }
        UMockdevIoctlData* pointer = Resolve(arg, 0, sizeof(gulong));
        if (!pointer)
        {
            return false;
        }
        gulong address = it->address;
        umockdev_ioctl_data_update(pointer, 0, reinterpret_cast<guint8*>(&address), sizeof address);
        UMockdevIoctlData* urbData = Resolve(pointer, 0, sizeof(usbdevfs_urb));
        if (!urbData)
        {
            return false;
        }
        const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urbData->data);
        int moved = it->length;
        if (it->type == USBDEVFS_URB_TYPE_CONTROL || (it->endpoint & 0x80) != 0)
        {
            moved = static_cast<int>(it->in.size());
            if (!it->in.empty() && urb->buffer_length > 0)
            {
                UMockdevIoctlData* buffer = Resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                    static_cast<std::size_t>(urb->buffer_length));
                if (buffer)
                {
                    umockdev_ioctl_data_update(
                        buffer, 0, it->in.data(),
                        static_cast<gint>(std::min<std::size_t>(
                            it->in.size(), static_cast<std::size_t>(urb->buffer_length))));
                }
            }
            if (it->type == USBDEVFS_URB_TYPE_CONTROL)
            {
                moved = std::max(0, moved - 8); // the setup packet is not counted
            }
        }
        Put(urbData, offsetof(usbdevfs_urb, status), it->status);
        Put(urbData, offsetof(usbdevfs_urb, actual_length), it->status == 0 ? moved : 0);
        Put(urbData, offsetof(usbdevfs_urb, error_count), 0);
        m_submitted.erase(it);
        return true;
    }

    // A discarded transfer is reaped as cancelled. The argument holds the
    // URB's address.
    bool Discard(UMockdevIoctlData* arg)
    {
        gulong address = 0;
        if (arg->data_len < static_cast<gint>(sizeof address))
        {
            return false;
        }
        std::memcpy(&address, arg->data, sizeof address);
        for (Submitted& s : m_submitted)
        {
            if (s.address == address && !s.done)
            {
                s.done = true;
                s.status = -ENOENT;
                s.in.clear();
                return true;
            }
        }
        return false;
    }

    // A synchronous bulk transfer: the bytes moved.
    int Bulk(UMockdevIoctlData* arg, int& error)
    {
        UMockdevIoctlData* transfer = Resolve(arg, 0, sizeof(usbdevfs_bulktransfer));
        if (!transfer)
        {
            error = EINVAL;
            return -1;
        }
        const auto* bulk = reinterpret_cast<const usbdevfs_bulktransfer*>(transfer->data);
        UMockdevIoctlData* buffer =
            bulk->len > 0 ? Resolve(transfer, offsetof(usbdevfs_bulktransfer, data), bulk->len)
                          : nullptr;
        if ((bulk->ep & 0x80) == 0)
        {
            Receive(buffer ? buffer->data : nullptr, bulk->len);
            Deliver();
            return static_cast<int>(bulk->len);
        }
        if (m_outgoing.empty())
        {
            error = ETIMEDOUT;
            return -1;
        }
        const std::vector<std::uint8_t> bytes = Take(bulk->len);
        if (buffer && !bytes.empty())
        {
            umockdev_ioctl_data_update(buffer, 0, const_cast<std::uint8_t*>(bytes.data()),
                                       static_cast<gint>(bytes.size()));
        }
        return static_cast<int>(bytes.size());
    }

    static void Put(UMockdevIoctlData* urb, std::size_t offset, int value)
    {
        umockdev_ioctl_data_update(urb, offset, reinterpret_cast<guint8*>(&value), sizeof value);
    }

    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    std::string m_phone;
    std::map<unsigned, std::string> m_strings;
    std::string m_why;
    std::vector<std::uint8_t> m_descriptors;
    UMockdevIoctlBase* m_handler = nullptr;

    std::mutex m_lock;
    std::vector<Submitted> m_submitted;
    std::vector<std::uint8_t> m_out;
    std::uint16_t m_command = 0;
    std::uint32_t m_transaction = 0;
    std::vector<std::uint32_t> m_parameters;
    std::deque<Outgoing> m_outgoing;
    std::vector<std::uint16_t> m_operations;
    std::vector<unsigned long> m_unanswered;
};
} // namespace corvana::testing

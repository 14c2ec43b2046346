#pragma once

// The session of a phone that reaches the core over a TCP connection to the
// socket endpoint instead of USB. The core speaks to it with USB-style
// control and bulk transfers, each wrapped in one frame (SocketFrame.h), and
// learns its interfaces from the configuration descriptor it sends back.
// Each interface has a handle that only names it to callers: every
// transfer goes through the one connection. A control transfer on the
// test-command interface carries its setup packet: a write sends the packet
// and the data it announces, a read first sends the packet at the front of
// the caller's buffer (a second after the request before it) and then
// takes the answer. The test-command protocol is the legacy one unless
// [TCMD_PROTOCOL] names the product id of the phone's device descriptor.
//
// A write sends one whole frame or fails; a read takes the last payload the
// endpoint received, at most as many bytes as the caller's buffer holds,
// and fails when the phone disconnects or nothing comes in time. Reads and
// writes of one session may come from several threads; the endpoint
// serialises its receiving, and frames are never interleaved on the wire.

#include "phonelink/core/DeviceSession.h"

#include <memory>

class CVYXSocket;

class CVYXSocketSession : public CVYXDeviceSession
{
public:
    // What a read answers when the phone disconnected or did not answer.
    static constexpr int kReadFailed = 8;
    // The largest payload a frame carries either way (the endpoint's
    // receive buffer).
    static constexpr DWORD kMaxPayload = 4096;

    CVYXSocketSession();
    ~CVYXSocketSession() override;

    void CloseInterfaceHandles() override;
    int ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int readOption) override;
    bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                   DWORD timeoutMs) override;
    // Reads the configuration and adds and announces its interfaces;
    // false when the whole configuration could not be read.
    virtual bool EnumerateInterfaces(BYTE reserved);

    // kind 512: the string of the interface with that handle; 1 the
    // product, 0 the manufacturer, 256 the configuration; any other kind
    // the string of that index.
    bool GetStringDescriptor(int handle, int kind, BYTE index, CString* text);

    void SetSocket(std::shared_ptr<CVYXSocket> socket) { m_pSocket = std::move(socket); }
    std::shared_ptr<CVYXSocket> GetSocket() const { return m_pSocket; }
    // Keeps the string indexes and class of an 18-byte device descriptor.
    void SetDeviceDescriptor(const BYTE descriptor[18]);
    BYTE GetDeviceClass() const { return m_bDeviceClass; }
    void SetConfiguring(bool configuring) { m_bConfiguring = configuring; }
    bool IsConfiguring() const { return m_bConfiguring; }
    void MarkDisconnected() { m_bConnected = 0; }
    // True when one of the flash or boot interfaces is held.
    bool HasFlashOrBootInterface();

    struct ConfigDescriptor
    {
        BYTE bLength = 0;
        BYTE bDescriptorType = 0;
        WORD wTotalLength = 0;
        BYTE bNumInterfaces = 0;
        BYTE bConfigurationValue = 0;
        BYTE iConfiguration = 0;
        BYTE bmAttributes = 0;
        BYTE bMaxPower = 0;
    };
    const ConfigDescriptor& GetConfigDescriptor() const { return m_configDescriptor; }

private:
    // True when the handle is that of the test-command interface.
    bool IsTestCommandHandle(int handle);
    // One GET_DESCRIPTOR request and its answer; the bytes received.
    bool RequestDescriptor(const BYTE setup[8], DWORD timeoutMs, BYTE* answer, DWORD* length);

    std::shared_ptr<CVYXSocket> m_pSocket;
    BYTE m_iManufacturer = 0;
    BYTE m_iProduct = 0;
    BYTE m_bDeviceClass = 0;
    std::atomic<bool> m_bConfiguring{false};
    ConfigDescriptor m_configDescriptor;
    // The frames of one session go out whole, one at a time.
    std::mutex m_writeLock;
};

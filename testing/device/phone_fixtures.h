#pragma once

// Test support: fixture text of the simulated device tree for the tests
// that build their tree in place: the PC's root hub, and the maker's phone
// on one of its ports in its test-command, mass-storage or MTP
// configuration. The phone's other configurations and devices go after it
// as the test needs them; every device names the root hub "root" as its
// parent.

#include <string>

namespace corvana::testing
{
// The PC's first root hub.
inline std::string RootHubFixture()
{
    return "[hub root]\nvid = 1d6b\npid = 0002\nclass = 09\nserial = 0000:00:14.0\n";
}

struct PhoneNode
{
    std::string name = "phone";
    std::string pid = "2d5e";
    std::string serial = "P1";
    int port = 3;
    std::string manufacturer; // none: the device reports no such string
    std::string product;
    bool present = true; // false: plugged in later (SimulatedBackend::Arrive)
    bool logger = false; // also the MCU data logger (interface 2)
};

// The phone's USB device below the root hub, in a configuration of that name.
inline std::string PhoneDeviceFixture(const PhoneNode& phone, const std::string& configuration)
{
    std::string text =
        "[usb " + phone.name + "]\nparent = root\nvid = e3a6\npid = " + phone.pid + "\n";
    if (!phone.manufacturer.empty())
    {
        text += "manufacturer = " + phone.manufacturer + "\n";
    }
    if (!phone.product.empty())
    {
        text += "product = " + phone.product + "\n";
    }
    text += "configuration = " + configuration + "\nserial = " + phone.serial +
            "\nport = " + std::to_string(phone.port) + "\n";
    if (!phone.present)
    {
        text += "present = 0\n";
    }
    return text;
}

// The phone below the root hub: its test-command interface is
// `<name>.tcmd` (number 8), the logger `<name>.mcu`.
inline std::string TestCommandPhoneFixture(const PhoneNode& phone = {})
{
    std::string text = PhoneDeviceFixture(phone, "TCMD+MCU logging+DSP logging");
    text += "[interface " + phone.name + ".tcmd]\nparent = " + phone.name +
            "\nnumber = 8\nclass = ff-03-00\nname = Corvana Test Command\n";
    if (phone.logger)
    {
        text += "[interface " + phone.name + ".mcu]\nparent = " + phone.name +
                "\nnumber = 2\nclass = ff-01-00\nname = Corvana MCU Data Logger\n";
    }
    return text;
}

// The phone in its mass-storage configuration, nothing but its storage:
// the interface `<name>.storage` and its disk `<name>.lun0` (the SCSI
// commands the phone answers are a test's, SimulatedBackend::
// AttachScsiFunction).
inline std::string MassStoragePhoneFixture(const PhoneNode& phone)
{
    return PhoneDeviceFixture(phone, "Mass Storage") + "[interface " + phone.name +
           ".storage]\nparent = " + phone.name +
           "\nnumber = 0\nclass = 08-06-50\nname = Mass Storage\n"
           "[disk " +
           phone.name + ".lun0]\nparent = " + phone.name +
           ".storage\nvendor = Corvana\nmodel = Phone Storage\nrevision = 1.00\nserial = " +
           phone.serial + "\nlun = 0\nremovable = 1\nsize = 1073741824\n";
}

// The phone in its MTP configuration: the MTP interface `<name>.mtp`.
inline std::string MtpPhoneFixture(const PhoneNode& phone)
{
    return PhoneDeviceFixture(phone, "MTP") + "[interface " + phone.name +
           ".mtp]\nparent = " + phone.name + "\nnumber = 0\nclass = ff-ff-00\nname = MTP\n";
}
} // namespace corvana::testing

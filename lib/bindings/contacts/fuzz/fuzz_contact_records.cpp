// The contact records as Cirrowisp reads the phone's answers: any bytes
// either become the record or are refused with the runtime's exception.

#include "lib/bindings/Cirrobind.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace
{
template <class Record>
void Read(const char16_t* element, const std::uint8_t* data, std::size_t size)
{
    try
    {
        CSmartPtr<Record> record = Record::CreateInstance(element);
        record->FromXmlStream(LtXmlLib9::CBinaryData(data, size));
        // What was read is written again, as a record sent back would be.
        (void)record->ToXmlStream();
    }
    catch (const std::exception&)
    {
        // Refused: the caller reads it as a malformed answer.
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Read<ws::CPSRawContact>(u"PSRawContact", data, size);
    Read<ws::CRawContactsMetaData>(u"RawContactsMetaData", data, size);
    Read<ws::CPSRawContactMetaData>(u"PSRawContactMetaData", data, size);
    Read<ws::CSyncControlItems>(u"SyncControlItems", data, size);
    Read<ws::CLastVersionOfContact>(u"lastVersionOfContact", data, size);
    return 0;
}

#include "lib/bindings/records/tests/group_test_support.h"

#include "lib/bindings/records/tests/record_filler.h"
#include "platform/base/text.h"

namespace Cirrobind::testing
{
void ExpectRoundTrip(int nClassId)
{
    auto pSource = Create(nClassId);
    FillEveryMember(*pSource, 3);
    auto pCopy = Create(nClassId);
    pCopy->FromXmlStream(pSource->ToXmlStream());
    EXPECT_EQ(Xml(*pCopy), Xml(*pSource));
    EXPECT_EQ(ClassNameOf(pCopy), ClassNameOf(pSource));
}

void ExpectRefused(const CRefusalCase& refusal)
{
    const std::u16string message = MessageOf([&] { CClassFactory::FromXml(refusal.xml.c_str()); });
    EXPECT_NE(message.find(refusal.message), std::u16string::npos)
        << platform::base::Utf16ToUtf8(message);
}
} // namespace Cirrobind::testing

/*
 * Chooses the protocol object for a protocol id, looking at the technology only for id 0, and
 * touches the caller's error only when it returns null.
 */
#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/R4VProtocol.h"
#include "phonelink/protocols/VANTProtocol.h"

std::unique_ptr<C_Protocol> CreatePacketProtocol(int protocolId, int technology, CError& error)
{
    switch (protocolId)
    {
    case 0:
        switch (technology)
        {
        case 0:
            return std::make_unique<C_R4V_SCIProtocol>();
        case 1:
            return std::make_unique<C_SCIProtocol>();
        case 2:
            // The same class as for id 3: R4V packets without an SCI frame around them.
            return std::make_unique<C_R4V_Protocol>();
        case 3:
            return std::make_unique<C_CDMA_SCIProtocol>();
        default:
            error.SetError(7000,
                           "THE TECHNOLOGY SELECTED DOES NOT COMMUNICATE OVER THE SCI PROTOCOL.");
            return nullptr;
        }
    case 3:
        return std::make_unique<C_R4V_Protocol>();
    case 5:
        return std::make_unique<C_VANT_Protocol>();
    case 6:
        return std::make_unique<C_ETM_Protocol>();
    default:
        // An unknown id gets 7001, whereas a known id 0 with an unsuitable technology gets 7000.
        error.SetError(7001, "SELECTED PROTOCOL NOT FOUND OR DOESN'T EXIST.");
        return nullptr;
    }
}

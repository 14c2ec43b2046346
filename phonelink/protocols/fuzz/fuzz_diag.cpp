// DIAG responses and escaping.

#include "phonelink/protocols/Diag.h"
#include "phonelink/protocols/fuzz/fuzz_target.h"

VYX_FUZZ_TARGET(DiagResponses)
{
    std::vector<BYTE> buffer(data, data + size);
    CVYXDiagPackageHandler handler;
    UINT length = 0;
    // Any answer will do: the target looks for reads out of bounds.
    static_cast<void>(
        handler.ParseResponse(buffer.data(), static_cast<UINT>(buffer.size()), &length));
    bool ok = false;
    CVYXDiagPackageHandler::Unescape(data, static_cast<UINT>(size), &ok);
    CVYXDiagPackageHandler::Escape(data, static_cast<UINT>(size));
}

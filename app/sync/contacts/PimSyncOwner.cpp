/*
 * Turns the last-error code left by a contacts-service call into a yes or no, and has the owner
 * record the service's own failures. Other nonzero codes are logged and refused too, but not
 * recorded.
 */
#include "app/sync/contacts/PimSyncOwner.h"

#include "app/sync/contacts/PimSyncShared.h"
#include "outside/Cirrowisp/Cirrowisp.h"
#include "platform/base/last_error.h"

namespace
{
bool IsServiceFailure(DWORD code)
{
    return code == Cirrowisp::kErrorNotInitialized || code == Cirrowisp::kErrorConnection ||
           code == Cirrowisp::kErrorTimeout || code == Cirrowisp::kErrorServer ||
           code == Cirrowisp::kErrorMalformed || code == Cirrowisp::kErrorRequest;
}
} // namespace

bool CheckServiceResult(IPimSyncOwner* owner)
{
    const DWORD code = platform::base::GetLastError();
    if (code == 0)
    {
        return true;
    }
    Log(u"CheckServiceResult: web-service error 0x%08X", static_cast<unsigned>(code));
    if (IsServiceFailure(code) && owner)
    {
        owner->AddContactRecord(kResultServiceFailed);
    }
    return false;
}

bool RefuseAnswer(IPimSyncOwner* owner, const char16_t* operation)
{
    Log(u"%s: the answer names records other than its own", operation);
    // The malformed code is one IsServiceFailure accepts, so the check that follows records the
    // refusal like a failed call.
    platform::base::SetLastError(Cirrowisp::kErrorMalformed);
    (void)CheckServiceResult(owner);
    return false;
}

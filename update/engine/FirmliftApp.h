#pragma once

// The engine's application object: it owns the state machine for as long
// as the library is loaded. It is made at the first call into the engine,
// so that it finds the folders of the process as they are then.

#include "update/engine/UpgradeStateMachine.h"

namespace Firmlift
{
class CFirmliftApp
{
public:
    CFirmliftApp();
    ~CFirmliftApp();
    CUpgradeStateMachine& Machine() { return m_machine; }

    // Points the engine's log at the data folder of the moment.
    static void UseLogOfDataFolder();

private:
    CUpgradeStateMachine m_machine;
};

CFirmliftApp& App();
} // namespace Firmlift

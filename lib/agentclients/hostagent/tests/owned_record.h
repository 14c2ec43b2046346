#pragma once

// A record made by the exports, destroyed through them once the test lets go of it.

#include "lib/agentclients/hostagent/NDimRecordExports.h"

#include <memory>

namespace hostchat_tests
{
struct RecordDeleter
{
    void operator()(INDimRecord* record) const { NDimRecordDestroy(record); }
};
using Record = std::unique_ptr<INDimRecord, RecordDeleter>;
} // namespace hostchat_tests

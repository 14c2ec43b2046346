#pragma once

// The state of the tests' update engine, which a test that loads the same
// module reads through FakeFirmlift_State.

#include <mutex>
#include <string>
#include <vector>

struct FakeFirmliftState
{
    std::mutex lock;
    bool supported = true;
    bool timeToCheck = true;
    int checkResult = 0;
    std::vector<std::string> calls;
};

// The floor of the load benchmark: a shared object that links only the C++
// runtime, as every deliverable does, and nothing of the suite.

#include <memory>
#include <string>

extern "C" __attribute__((visibility("default"))) int LoadAnchor(const char* text)
{
    const auto copy = std::make_unique<std::string>(text);
    return static_cast<int>(copy->size());
}

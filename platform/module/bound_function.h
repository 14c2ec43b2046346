#pragma once

// A function bound by name from a loaded library, called like the pointer
// it holds. A function pointer cannot carry [[nodiscard]], so a table of
// bound exports would let their result codes fall on the floor unseen; the
// call here carries it for every function that answers something. Null
// until bound, and compared with nullptr as the pointer was.

#include "platform/module/library.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform::module
{
template <typename Function>
class BoundFunction;

template <typename Result, typename... Args>
class BoundFunction<Result (*)(Args...)>
{
public:
    using Pointer = Result (*)(Args...);

    // Looks the name up in the module; false (and null) when it is missing.
    bool Bind(HMODULE module, const char* name)
    {
        m_function = GetProc<Pointer>(module, name);
        return m_function != nullptr;
    }

    [[nodiscard]] Result operator()(Args... args) const requires(!std::is_void_v<Result>)
    {
        return m_function(std::forward<Args>(args)...);
    }
    void operator()(Args... args) const requires std::is_void_v<Result>
    {
        m_function(std::forward<Args>(args)...);
    }

    bool operator==(std::nullptr_t) const { return m_function == nullptr; }

private:
    Pointer m_function = nullptr;
};
} // namespace platform::module

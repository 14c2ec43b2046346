#pragma once

// An environment variable set (or, with no value, unset) for the object's
// life, and put back as it was when the object goes.

#include <cstdlib>
#include <optional>
#include <string>

namespace corvana::testing
{
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_old = old;
        }
        if (value)
        {
            setenv(name, value->c_str(), 1);
        }
        else
        {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (m_old)
        {
            setenv(m_name, m_old->c_str(), 1);
        }
        else
        {
            unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
} // namespace corvana::testing

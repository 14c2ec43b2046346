/*
 * Keeps the properties in one map and the names set by actions in a separate set, so that only
 * those are reported back. GetMsiProperty wraps the lookup for actions that hold a handle, turning
 * its outcome into a number and tracing each text it finds.
 */
#include "tools/installer/InstallerSession.h"

#include "platform/base/debug_output.h"

bool InstallerSession::GetProperty(const std::string& name, std::string* value) const
{
    auto found = m_properties.find(name);
    if (found == m_properties.end())
    {
        return false;
    }
    *value = found->second;
    return true;
}

void InstallerSession::SetProperty(const std::string& name, const std::string& value)
{
    m_properties[name] = value;
    // A set, so a name set twice is reported once.
    m_changed.insert(name);
}

void InstallerSession::GiveProperty(const std::string& name, const std::string& value)
{
    m_properties[name] = value;
}

std::map<std::string, std::string> InstallerSession::ChangedProperties() const
{
    std::map<std::string, std::string> changed;
    for (const std::string& name : m_changed)
    {
        // at() cannot miss: each name here was put into m_properties first, and nothing removes a
        // property.
        changed[name] = m_properties.at(name);
    }
    return changed;
}

void Trace(const std::string& text)
{
    platform::base::OutputDebugStringA((text + "\n").c_str());
}

int GetMsiProperty(MSIHANDLE handle, const char* name, std::string* text)
{
    text->clear();
    if (handle == nullptr)
    {
        return -1;
    }
    if (!handle->GetProperty(name, text))
    {
        return -3;
    }
    Trace(std::string("Get Property\t:") + name + " " + *text);
    return 0;
}

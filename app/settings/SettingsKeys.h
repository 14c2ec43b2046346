#pragma once

// What every setting key means to the settings files: the type its value
// has (the key alone decides it) and the built-in templates that give the
// profile and device settings, and a new application file, their defaults.

#include <span>
#include <string_view>

enum class SettingType
{
    Bool,
    Long,
    Double,
    String,
    Xml, // a list of strings
};

// The type of a key, compared without case; every key outside the table is
// a String.
SettingType SettingTypeOfKey(std::u16string_view key);
// "bool", "long", "double", "String" or "Xml".
const char16_t* SettingTypeName(SettingType type);

// One setting of a template, in the file's order. An Xml setting's default
// is an empty list.
struct TemplateSetting
{
    const char* name;
    const char* value;
    bool isXml;
};

std::span<const TemplateSetting> ApplicationTemplate();
std::span<const TemplateSetting> ProfileTemplate();
std::span<const TemplateSetting> DeviceTemplate();

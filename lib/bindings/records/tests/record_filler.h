#pragma once

// Test support for every record group: fills each member of a record from
// its own descriptors (so a test covers every class of a group without
// restating its members) and writes records for comparison.

#include "lib/bindings/Cirrobind.h"

#include <map>
#include <string>

namespace Cirrobind::testing
{
// The item class id of each typed collection, by collection class name (0: abstract items).
const std::map<std::u16string, int>& CollectionItemClassIds();

// Sets every attribute and element member of the record, nesting child
// records and two items per collection down to the given depth.
void FillEveryMember(LtXmlLib9::CXmlGeneratedClass& rRecord, int nDepth = 2);

// The record written with the default context, as UTF-8.
std::string Xml(const LtXmlLib9::CXmlGeneratedClass& rRecord);

// The record made by the class factory for an id, as the runtime's class.
CSmartPtr<LtXmlLib9::CXmlGeneratedClass> Create(int nClassId);
} // namespace Cirrobind::testing

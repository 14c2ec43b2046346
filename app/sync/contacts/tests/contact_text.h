#pragma once

// Raw contacts written as short texts for the tests' tables, and read back
// the same way: "name=Ann;family=Lee;nick=Bob;phone=2:555;email=email-1:a@x;
// event=3:1272960000000;note=a;photo=abc;street=1:Main;company=1:Acme".
// Members come back in that order, items in their stored order, values that
// are unset or empty left out ("phone=2:" for an item without a number).

#include "lib/bindings/contacts/ContactsRecords.h"

#include <string>

CSmartPtr<ws::CPSRawContact> ContactFromText(const std::string& text);
std::string TextOfContact(ws::CPSRawContact* contact);

/*
 * Converts one result field's text to the BSTR, LONG or DATE its column's form calls for and
 * writes it at the column's offset, freeing nothing there, so a text slot must not already own a
 * string.
 */
#include "server/crateware/RecordFields.h"

#include "lib/common/PimValueForms.h"
#include "platform/com/variant.h"

void StoreField(char* record, const tablegen::TableColumn& column, const WCHAR* field)
{
    if (field == nullptr)
    {
        field = u"";
    }
    char* target = record + column.offset;
    switch (column.form)
    {
    case tablegen::ColumnForm::Text:
        *reinterpret_cast<BSTR*>(target) = FieldToBstr(field);
        break;
    case tablegen::ColumnForm::Number:
    case tablegen::ColumnForm::Flag:
        // A flag reads back as the number it holds.
        *reinterpret_cast<LONG*>(target) = FieldToLong(field);
        break;
    case tablegen::ColumnForm::Date:
        *reinterpret_cast<DATE*>(target) = FieldToDate(field);
        break;
    }
}

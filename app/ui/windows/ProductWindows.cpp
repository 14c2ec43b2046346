/*
 * Builds the two request names from the product's name and registers each one once, on the first
 * call, keeping its number in a function-local static.
 */
#include "app/ui/windows/ProductWindows.h"

#include "platform/msg/atoms.h"

std::u16string ProductWindowsRequest(const std::u16string& product, bool hide)
{
    return product + (hide ? u": hide windows" : u": show windows");
}

UINT HideProductWindowsMessage()
{
    static const UINT message =
        platform::msg::RegisterWindowMessageW(ProductWindowsRequest(kProductName, true).c_str());
    return message;
}

UINT ShowProductWindowsMessage()
{
    static const UINT message =
        platform::msg::RegisterWindowMessageW(ProductWindowsRequest(kProductName, false).c_str());
    return message;
}

/*
 * Turns an HTTP status into log lines and a yes-or-no result. The status is compared with 200
 * first and otherwise looked up in a fixed table. The closing line with the number and the result
 * is written on both branches.
 */
#include "helper/common/HttpStatusLog.h"

#include "lib/helperbase/UtilityLog.h"

#include <utility>

bool LogHttpStatus(const char* pszTag, const char* pszFunction, const char* pszQueryCall,
                   unsigned long status)
{
    static const std::pair<unsigned long, const char*> kTexts[] = {
        {302, "Error WinHttpQueryHeaders: 302 - The requested resource under a different URI. "},
        {400, "Error HttpQueryInfo: 400 - Bad Request "},
        {401, "Error HttpQueryInfo: uth Required "},
        {403, "Error HttpQueryInfo: 403 - Forbidden"},
        {404, "Error HttpQueryInfo: 404 - Not Found "},
        {405, "Error HttpQueryInfo: 405 - HTTP Method Not Allowed. "},
        {407, "Error HttpQueryInfo: 407 - Proxy Authentication Required "},
        {408, "Error HttpQueryInfo: 408 - server timed out waiting for request "},
        {500, "Error HttpQueryInfo: 500 - Server Internal Error "},
        {502, "Error HttpQueryInfo: 502 -  error response received from gateway "},
        {503, "Error HttpQueryInfo: 503 - temporarily overloaded "},
        {504, "Error HttpQueryInfo: 504 - HTTP_STATUS_GATEWAY_TIMEOUT "},
        {505, "Error HttpQueryInfo: 505 - HTTP version not supported "},
    };
    // Other success codes count as failures too: 204 takes the error branch and gives false.
    const bool bOk = status == 200;
    if (bOk)
    {
        UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, pszFunction)
            << "HttpQueryInfo: OK => request completed ";
    }
    else
    {
        const char* pszText = nullptr;
        for (const auto& [code, text] : kTexts)
        {
            // There is no early exit, so the conditional must carry a match through the remaining
            // entries. For 404 the text is null up to that entry and then kept to the end; for 418
            // it stays null and the bare number is logged below.
            pszText = code == status ? text : pszText;
        }
        UtilityLog::Line error(UtilityLog::kLevelError, pszTag, pszFunction);
        error << "ERROR:";
        if (pszText)
        {
            error << pszText;
        }
        else
        {
            error << "HttpQueryInfo:  " << static_cast<UINT>(status);
        }
    }
    UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, pszFunction)
        << pszQueryCall << "=> status: " << static_cast<UINT>(status) << " .. bRet= " << bOk;
    return bOk;
}

// Command table text, built in or from a .tdb file a user dropped beside the library.

#include "phonelink/protocols/CommandTable.h"
#include "phonelink/protocols/Diag.h"
#include "phonelink/protocols/fuzz/fuzz_target.h"

VYX_FUZZ_TARGET(TableText)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CCommandTable table;
    table.ParseText(text);
    CVYXDiagCmdCfg diag;
    diag.ParseSection("[legacy]\n" + text);
}

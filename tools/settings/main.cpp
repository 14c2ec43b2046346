/*
 * Turns the command-line arguments after the program name into UTF-16 and runs the settings
 * program.
 */
#include "platform/base/text.h"
#include "tools/settings/SettingsProgram.h"

int main(int argc, char** argv)
{
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
    {
        args.push_back(platform::base::Utf8ToUtf16(argv[i]));
    }
    return RunSettingsProgram(args);
}

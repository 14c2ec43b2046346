/*
 * Passes the arguments after the program's name to RunActions, prints the collected output and
 * returns its code, adding the usage for 2.
 */
#include "tools/installer/Runner.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string output;
    const int code = RunActions(args, &output);
    std::fputs(output.c_str(), stdout);
    if (code == 2)
    {
        std::fputs("usage: ScrubberRunner [--root DIR] [NAME=VALUE ...] ACTION [ACTION ...]\n",
                   stderr);
    }
    return code;
}

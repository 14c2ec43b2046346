// Holds an owned temporary folder for a test that runs it elsewhere (in a
// PID namespace of its own, say): makes it, prints its path, and waits to
// be killed.
//
// owned_folder_holder PREFIX

#include "platform/fs/owned_temp_folder.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    platform::fs::COwnedTempFolder folder;
    if (!folder.Create(argv[1]))
    {
        return 1;
    }
    std::printf("%s\n", folder.Path().c_str());
    std::fflush(stdout);
    for (;;)
    {
        pause();
    }
}

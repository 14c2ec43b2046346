/*
 * Passes the command line to OrchardfeedMain and returns its exit code.
 */
#include "tools/itunes/Orchardfeed.h"

int main(int argc, char** argv)
{
    return OrchardfeedMain(argc, argv);
}

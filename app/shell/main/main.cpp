// TSY, the main program.

#include "app/shell/main/TSYApp.h"

int main(int argc, char** argv)
{
    return TsyMain(argc, argv);
}

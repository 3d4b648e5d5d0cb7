// zvkdvorbackup: the backup service (see Program.h).
#include "Program.h"

int main(int argc, char** argv)
{
    return zvkdvorbackup::runProgram(argc, argv);
}

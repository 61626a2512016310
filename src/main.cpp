#include "app/Entry.h"
#include "foundation/TemporaryFiles.h"

int main(int argc, char** argv)
{
    // An interrupted run leaves no partial output behind.
    VELMORA::InstallTemporaryFileCleanup();
    return VELMORA::RunMain(argc, argv);
}

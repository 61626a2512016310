#include "app/Entry.h"
#include "foundation/OutOfMemory.h"
#include "foundation/TemporaryFiles.h"
#include "model/physics/PhysicsAllocator.h"

int main(int argc, char** argv)
{
    // An interrupted run leaves no partial output behind.
    VELMORA::InstallTemporaryFileCleanup();
    // Memory that runs out anywhere fails the run; inside the physics
    // library it stops the run at once.
    VELMORA::InstallOutOfMemoryHandler();
    VELMORA::InstallPhysicsAllocator();
    return VELMORA::RunMain(argc, argv);
}

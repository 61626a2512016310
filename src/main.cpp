#include "app/Entry.h"

int main(int argc, char** argv)
{
    return VELMORA::RunMain(argc, argv);
}

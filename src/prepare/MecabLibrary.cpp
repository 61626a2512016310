/*
 * Keeps one MecabLibrary for the process and hands out references to it.
 */
#include "prepare/MecabLibrary.h"

namespace VELMORA {

MecabLibrary& GetMecab()
{
    static MecabLibrary library;
    return library;
}

} // namespace VELMORA

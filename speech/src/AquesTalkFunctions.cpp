/*
 * Fills the function table by position, so this list must follow the struct's member order.
 */
#include "AquesTalkFunctions.h"

#include "AqKanji2Koe.h"
#include "AquesTalk2.h"

namespace varnhold {

AquesTalkFunctions AquesTalkFunctions::library()
{
    return { AqKanji2Koe_Create_Ptr, AqKanji2Koe_Convert, AqKanji2Koe_Release, AquesTalk2_Synthe_Utf8,
             AquesTalk2_FreeWave };
}

} // namespace varnhold

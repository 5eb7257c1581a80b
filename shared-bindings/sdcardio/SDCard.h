// sdcardio.SDCard: the type; the driver is shared-module/sdcardio.
#pragma once
#include "shared-module/sdcardio/SDCard.h"

extern const ql_obj_type_t sdcardio_SDCard_type;

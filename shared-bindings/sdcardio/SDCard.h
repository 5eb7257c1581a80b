// sdcardio.SDCard: the type; the driver is shared-module/sdcardio.
#pragma once
#include "shared-module/sdcardio/SDCard.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t sdcardio_SDCard_type;
BK_TYPE_OF(sdcardio_sdcard_obj_t, sdcardio_SDCard_type);

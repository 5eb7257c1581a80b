// audiofilters.Phaser: the binding over shared-module/audiofilters/Phaser.
#pragma once
#include "shared-module/audiofilters/Phaser.h"
#include "shared-bindings/util/record_type.h"

// Declares the type object behind the Phaser class and ties it to its record type.
extern const ql_obj_type_t audiofilters_phaser_type;
BK_TYPE_OF(audiofilters_phaser_obj_t, audiofilters_phaser_type);

// audiofilters.Phaser: the binding over shared-module/audiofilters/Phaser.
#pragma once
#include "shared-module/audiofilters/Phaser.h"

extern const ql_obj_type_t audiofilters_phaser_type;

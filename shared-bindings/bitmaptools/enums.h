// The members of bitmaptools.BlendMode and bitmaptools.DitherAlgorithm.
#pragma once
#include "shared-bindings/util/enum.h"

// Declares the constant objects behind two blend modes and two dither algorithms, so that bindings
// can refer to them by address.
extern const bk_enum_obj_t bitmaptools_blendmode_Normal_obj;
extern const bk_enum_obj_t bitmaptools_blendmode_Screen_obj;
extern const bk_enum_obj_t dither_algorithm_Atkinson_obj;
extern const bk_enum_obj_t dither_algorithm_FloydStenberg_obj;

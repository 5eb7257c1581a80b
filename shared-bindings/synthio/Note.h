// synthio.Note: the binding over shared-module/synthio/Note.
#pragma once
#include "shared-module/synthio/Note.h"
#include "shared-bindings/util/kit.h"

BK_TYPE_OF(synthio_note_obj_t, synthio_note_type);
BK_CLASS_WITHOUT_DEINIT(synthio_note_obj_t);

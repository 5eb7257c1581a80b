// synthio.Note: the binding over shared-module/synthio/Note.
#pragma once
#include "shared-module/synthio/Note.h"

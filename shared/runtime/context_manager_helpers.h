// The shared __exit__ of classes with deinit: calls self.deinit().
#pragma once
#include "py/obj.h"
#include "py/objfun.h"

QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(default___exit___obj);

// Dicts.  (The methods and views come with the containers; this is the type
// object.)
#include "py/obj.h"

QL_DEFINE_CONST_OBJ_TYPE(ql_type_dict, QL_QSTR_dict, QL_TYPE_FLAG_JSON);

// The import machinery.
//
// (Stand-in: module search and loading come with the import issue.  Until
// then the default __import__ finds no module.)
#include "py/builtin.h"
#include "py/runtime.h"

ql_obj_t ql_builtin___import___default(size_t n_args, const ql_obj_t *args) {
    ql_raise_msg(&ql_type_ImportError, nullptr);
}

// The loader of precompiled .qly modules: header checks, the module's
// interned-string and constant tables, and the tree of raw-code records,
// each verified (py/persistentverify.h) before it can run.
#pragma once
#include "py/emitglue.h"
#include "py/reader.h"

// The header: magic 'B', version 6, a feature byte (sub-version in bits 0-1,
// native architecture in bits 2-7) and the writer's small-int width.
#define QL_PERSISTENT_MAGIC ('B')
#define QL_PERSISTENT_VERSION (6)
#define QL_PERSISTENT_SUB_VERSION (3)
#define QL_PERSISTENT_OTHER_FAMILY_MAGIC ('Q')

// Kinds of the constant entries.
typedef enum {
    QL_PERSISTENT_OBJ_FUN_TABLE = 0,
    QL_PERSISTENT_OBJ_NONE = 1,
    QL_PERSISTENT_OBJ_FALSE = 2,
    QL_PERSISTENT_OBJ_TRUE = 3,
    QL_PERSISTENT_OBJ_ELLIPSIS = 4,
    QL_PERSISTENT_OBJ_STR = 5,
    QL_PERSISTENT_OBJ_BYTES = 6,
    QL_PERSISTENT_OBJ_INT = 7,
    QL_PERSISTENT_OBJ_FLOAT = 8,
    QL_PERSISTENT_OBJ_COMPLEX = 9,
    QL_PERSISTENT_OBJ_TUPLE = 10,
} ql_persistent_obj_kind_t;

#define QL_NATIVE_ARCH_NONE (0)

// Reads a whole .qly stream into cm (whose context the caller has
// allocated) and always closes the reader.  ValueError for a file that is
// not a bytecode .qly file of this version, or whose content is malformed
// (truncated, indexes out of range, invalid opcodes, jumps outside the
// code, a value stack deeper than its frame).
void ql_raw_code_load(ql_reader_t *reader, ql_compiled_module_t *cm);
void ql_raw_code_load_mem(const uint8_t *buf, size_t len, ql_compiled_module_t *cm);
void ql_raw_code_load_file(qstr filename, ql_compiled_module_t *cm);

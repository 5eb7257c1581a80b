// Opcode values of the bytecode.  Operands are table indexes, local numbers,
// small integers and relative jump offsets; the encodings are in py/bc.h.
#pragma once

// Opcodes with an interned-string operand (an index into the module's
// interned-string table).
#define QL_BC_LOAD_CONST_STRING (0x10)
#define QL_BC_LOAD_NAME (0x11)
#define QL_BC_LOAD_GLOBAL (0x12)
#define QL_BC_LOAD_ATTR (0x13)
#define QL_BC_LOAD_METHOD (0x14)
#define QL_BC_LOAD_SUPER_METHOD (0x15)
#define QL_BC_STORE_NAME (0x16)
#define QL_BC_STORE_GLOBAL (0x17)
#define QL_BC_STORE_ATTR (0x18)
#define QL_BC_DELETE_NAME (0x19)
#define QL_BC_DELETE_GLOBAL (0x1a)
#define QL_BC_IMPORT_NAME (0x1b)
#define QL_BC_IMPORT_FROM (0x1c)

// Opcodes with a varint operand (child, constant, count or local number).
#define QL_BC_MAKE_CLOSURE (0x20)          // child, then a byte count
#define QL_BC_MAKE_CLOSURE_DEFARGS (0x21)  // child, then a byte count
#define QL_BC_LOAD_CONST_SMALL_INT (0x22)  // signed varint
#define QL_BC_LOAD_CONST_OBJ (0x23)
#define QL_BC_LOAD_FAST_N (0x24)
#define QL_BC_LOAD_DEREF (0x25)
#define QL_BC_STORE_FAST_N (0x26)
#define QL_BC_STORE_DEREF (0x27)
#define QL_BC_DELETE_FAST (0x28)
#define QL_BC_DELETE_DEREF (0x29)
#define QL_BC_BUILD_TUPLE (0x2a)
#define QL_BC_BUILD_LIST (0x2b)
#define QL_BC_BUILD_MAP (0x2c)
#define QL_BC_BUILD_SET (0x2d)
#define QL_BC_BUILD_SLICE (0x2e)
#define QL_BC_STORE_COMP (0x2f)
#define QL_BC_UNPACK_SEQUENCE (0x30)
#define QL_BC_UNPACK_EX (0x31)
#define QL_BC_MAKE_FUNCTION (0x32)
#define QL_BC_MAKE_FUNCTION_DEFARGS (0x33)
#define QL_BC_CALL_FUNCTION (0x34)
#define QL_BC_CALL_FUNCTION_VAR_KW (0x35)
#define QL_BC_CALL_METHOD (0x36)
#define QL_BC_CALL_METHOD_VAR_KW (0x37)

// Jumps.  Below QL_BC_JUMP_IF_TRUE_OR_POP the offset is signed, from there
// on it is unsigned (forward only).
#define QL_BC_UNWIND_JUMP (0x40)  // signed offset, then a byte count
#define QL_BC_JUMP (0x42)
#define QL_BC_POP_JUMP_IF_TRUE (0x43)
#define QL_BC_POP_JUMP_IF_FALSE (0x44)
#define QL_BC_JUMP_IF_TRUE_OR_POP (0x45)
#define QL_BC_JUMP_IF_FALSE_OR_POP (0x46)
#define QL_BC_SETUP_WITH (0x47)
#define QL_BC_SETUP_EXCEPT (0x48)
#define QL_BC_SETUP_FINALLY (0x49)
#define QL_BC_POP_EXCEPT_JUMP (0x4a)
#define QL_BC_FOR_ITER (0x4b)

// Opcodes without operand.
#define QL_BC_LOAD_CONST_FALSE (0x50)
#define QL_BC_LOAD_CONST_NONE (0x51)
#define QL_BC_LOAD_CONST_TRUE (0x52)
#define QL_BC_LOAD_NULL (0x53)
#define QL_BC_LOAD_BUILD_CLASS (0x54)
#define QL_BC_LOAD_SUBSCR (0x55)
#define QL_BC_STORE_SUBSCR (0x56)
#define QL_BC_DUP_TOP (0x57)
#define QL_BC_DUP_TOP_TWO (0x58)
#define QL_BC_POP_TOP (0x59)
#define QL_BC_ROT_TWO (0x5a)
#define QL_BC_ROT_THREE (0x5b)
#define QL_BC_WITH_CLEANUP (0x5c)
#define QL_BC_END_FINALLY (0x5d)
#define QL_BC_GET_ITER (0x5e)
#define QL_BC_GET_ITER_STACK (0x5f)
#define QL_BC_STORE_MAP (0x62)
#define QL_BC_RETURN_VALUE (0x63)
#define QL_BC_RAISE_LAST (0x64)
#define QL_BC_RAISE_OBJ (0x65)
#define QL_BC_RAISE_FROM (0x66)
#define QL_BC_YIELD_VALUE (0x67)
#define QL_BC_YIELD_FROM (0x68)
#define QL_BC_IMPORT_STAR (0x69)

// Opcodes that carry their argument in the opcode byte.
#define QL_BC_LOAD_CONST_SMALL_INT_MULTI (0x70)  // 64 values: -16 to 47
#define QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)
#define QL_BC_LOAD_FAST_MULTI (0xb0)   // locals 0 to 15
#define QL_BC_STORE_FAST_MULTI (0xc0)  // locals 0 to 15
#define QL_BC_UNARY_OP_MULTI (0xd0)    // 4 operators
#define QL_BC_BINARY_OP_MULTI (0xd7)   // 35 operators

#define QL_BC_UNARY_OP_MULTI_NUM (4)
#define QL_BC_BINARY_OP_MULTI_NUM (35)

// The bytecode emitter: one call per operation turns the compiler's walk of
// a scope into a bytecode blob.  Each scope runs through four passes (scope,
// stack size, code size, emit); the jumps' sizes are settled at the end of
// pass 2, and pass 4 runs again only when the prelude's size field shrinks;
// then the blob is attached to the scope's raw code.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/jumpforms.h"
#include "py/keyindex.h"
#include "py/obj.h"
#include "py/scope.h"

// What one module compilation shares across its scopes: the module's
// interned strings and constants, and the child table of the current scope.
struct ql_emit_common_t {
    uint8_t pass;
    uint16_t ct_cur_child;                  // children emitted in this scope and pass
    ql_ptr<const ql_raw_code_t> *children;  // the current scope's child table (pass 4)
    // Interned string -> index in the module's table.  Every pass looks up
    // every name again, so the map hashes the whole interned-string number
    // (an interned string's own hash has 8 bits).
    ql_name_index_t qstr_map;
    ql_obj_list_t const_obj_list;           // constants in index order
    // Where each constant the list holds is in it, by its object word: every
    // pass looks up every constant again.
    ql_key_index_t const_index;
    // The constants the list holds by a hash of their value, for an object
    // met for the first time (or equal to a listed one without being it).
    ql_key_index_t const_values;
};

// One emitter per compilation.
struct emit_t {
    uint8_t dummy_data[5];  // scratch target of counting passes and suppressed code
    uint8_t pass;
    bool suppress;          // after an unconditional transfer, until the next label
    bool overflow;          // a jump did not fit its long form in pass 4
    int stack_size;         // current value-stack depth
    ql_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    uint32_t *label_offsets;  // a scope's code is far below 4 GiB (the heap is smaller)
    ql_jump_t *jumps;       // the scope's jumps as pass 2 writes them, until its end settles them
    uint32_t *jump_forms;   // then their forms, a bit a jump, for passes 3 and 4
    size_t n_jumps;         // counted by pass 1, written by pass 2
    size_t n_labels;        // labels 0..n_labels-1 hold the scope's jump targets
    size_t next_jump;       // the jump the next jump written is, in passes 3 and 4
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    uint8_t *code_base;
    size_t code_alloc;      // the buffer's size, as pass 3 measured
    size_t n_info;          // measured by the previous pass
    size_t n_cell;
    size_t n_info_start;    // prelude offset where the info section begins
};

// Life cycle.
emit_t *emit_bc_new(ql_emit_common_t *emit_common);
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);

// Per scope and pass.  end_pass answers false when pass 4 must run again.
// Passes 2 to 4 must write the same jumps in the same order.
void ql_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
bool ql_emit_bc_end_pass(emit_t *emit);

// Bookkeeping.
void ql_emit_bc_label_assign(emit_t *emit, ql_uint_t label);
void ql_emit_bc_set_source_line(emit_t *emit, size_t line);
void ql_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void ql_emit_bc_start_except_handler(emit_t *emit);  // +4
void ql_emit_bc_end_except_handler(emit_t *emit);    // -3
void ql_emit_bc_for_iter_end(emit_t *emit);          // -4

// The module tables.
size_t ql_emit_common_use_qstr(ql_emit_common_t *emit_common, qstr qst);
// The module's string table: the interned-string number of each index.
size_t ql_emit_common_num_qstrs(const ql_emit_common_t *emit_common);
void ql_emit_common_write_qstr_table(const ql_emit_common_t *emit_common, qstr_short_t *table);
// Frees the maps of both tables (the constant list stays).
void ql_emit_common_free_maps(ql_emit_common_t *emit_common);
size_t ql_emit_common_use_const_obj(ql_emit_common_t *emit_common, ql_obj_t obj);
// The identifier qst of scope as a target of assignment or deletion: an
// implicit global becomes assigned in a module or class scope, local in any
// other scope.
id_info_t *ql_emit_common_get_id_for_modification(scope_t *scope, qstr qst);

// The load, store or delete pair of operations for names.  Local kinds: 0
// fast, 1 cell; global kinds: 0 by name, 1 global.
struct ql_emit_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, ql_uint_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
};
extern const ql_emit_id_ops_t ql_emit_bc_load_id_ops;
extern const ql_emit_id_ops_t ql_emit_bc_store_id_ops;
extern const ql_emit_id_ops_t ql_emit_bc_delete_id_ops;
void ql_emit_common_id_op(emit_t *emit, const ql_emit_id_ops_t *ops, scope_t *scope, qstr qst);

// The operations; each adds its stack effect to the tracked depth.  Access
// kinds: 0 load, 1 store, 2 delete.  Block kinds: 0 with, 1 except, 2
// finally.  Build kinds: 0 tuple, 1 list, 2 map, 3 set, 4 slice.  Yield
// kinds: 0 value, 1 from.  Import kinds: 0 name, 1 from, 2 star.  Star
// flags: 1 a star argument, 2 a double-star argument.  Bit 15 of an unwind
// label says that the jump leaves a for loop.
void ql_emit_bc_load_const_tok(emit_t *emit, int tok);
void ql_emit_bc_load_const_small_int(emit_t *emit, ql_int_t value);
void ql_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ql_emit_bc_load_const_obj(emit_t *emit, ql_obj_t obj);
void ql_emit_bc_load_null(emit_t *emit);
void ql_emit_bc_load_local(emit_t *emit, qstr qst, ql_uint_t local_num, int kind);
void ql_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ql_emit_bc_load_build_class(emit_t *emit);
void ql_emit_bc_subscr(emit_t *emit, int kind);
void ql_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_store_local(emit_t *emit, qstr qst, ql_uint_t local_num, int kind);
void ql_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_delete_local(emit_t *emit, qstr qst, ql_uint_t local_num, int kind);
void ql_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void ql_emit_bc_dup_top(emit_t *emit);
void ql_emit_bc_dup_top_two(emit_t *emit);
void ql_emit_bc_pop_top(emit_t *emit);
void ql_emit_bc_rot_two(emit_t *emit);
void ql_emit_bc_rot_three(emit_t *emit);
void ql_emit_bc_jump(emit_t *emit, ql_uint_t label);
void ql_emit_bc_pop_jump_if(emit_t *emit, bool cond, ql_uint_t label);
void ql_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, ql_uint_t label);
void ql_emit_bc_unwind_jump(emit_t *emit, ql_uint_t label, size_t except_depth);
void ql_emit_bc_setup_block(emit_t *emit, ql_uint_t label, int kind);
void ql_emit_bc_with_cleanup(emit_t *emit, ql_uint_t label);
void ql_emit_bc_async_with_setup_finally(emit_t *emit, ql_uint_t label_aexit_no_exc, ql_uint_t label_finally_block,
                                         ql_uint_t label_ret_unwind_jump);
void ql_emit_bc_end_finally(emit_t *emit);
void ql_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ql_emit_bc_for_iter(emit_t *emit, ql_uint_t label);
void ql_emit_bc_pop_except_jump(emit_t *emit, ql_uint_t label);
void ql_emit_bc_unary_op(emit_t *emit, ql_unary_op_t op);
void ql_emit_bc_binary_op(emit_t *emit, ql_binary_op_t op);
void ql_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ql_emit_bc_store_map(emit_t *emit);
void ql_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void ql_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ql_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void ql_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void ql_emit_bc_make_closure(emit_t *emit, scope_t *scope, ql_uint_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void ql_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, ql_uint_t star_flags);
void ql_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, ql_uint_t star_flags);
void ql_emit_bc_return_value(emit_t *emit);
void ql_emit_bc_raise_varargs(emit_t *emit, ql_uint_t n_args);
void ql_emit_bc_yield(emit_t *emit, int kind);
void ql_emit_bc_import(emit_t *emit, qstr qst, int kind);

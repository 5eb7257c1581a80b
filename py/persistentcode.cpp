// The .qly loader: reads the header, the module's interned strings and
// constants, and the raw-code tree, and verifies every blob before anything
// can run it.  A .qly file comes from the drive or the network, so nothing
// in it is taken on trust: a malformed file is refused with ValueError.
#include "py/persistentcode.h"

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentverify.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"

QL_NORETURN static void raise_malformed_qly(void) {
    ql_raise_ValueError(QL_MSG(qly_malformed));
}

QL_NORETURN static void raise_incompatible(void) {
    ql_raise_ValueError(QL_MSG(qly_incompatible));
}

// --- reading ---------------------------------------------------------------------------

static uint8_t read_byte(ql_reader_t *reader) {
    // readbyte answers a whole word, so a value above 0xff cannot be a byte of the file. It is
    // refused before the cast would cut it down to something plausible.
    ql_uint_t b = reader->readbyte(reader->data);
    if (b > 0xff) {
        raise_malformed_qly();
    }
    return (uint8_t)b;
}

static void read_qly_bytes(ql_reader_t *reader, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        buf[i] = read_byte(reader);
    }
}

// A varint of at most 32 bits.
static size_t read_uint(ql_reader_t *reader) {
    // Seven bits come from each byte, highest group first, and a set top bit means another byte
    // follows: 0x82 0x05 gives 2 * 128 + 5 = 261. Five groups can carry 35 bits, hence the 64-bit
    // accumulator and the range check; a fifth byte that still asks for more is refused.
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = read_byte(reader);
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            if (value > UINT32_MAX) {
                raise_malformed_qly();
            }
            return (size_t)value;
        }
    }
    raise_malformed_qly();
}

// n bytes of text followed by a terminating byte that is read and ignored.
static char *read_text(ql_reader_t *reader, size_t len) {
    // The extra byte is for the terminator stored below, not for the one in the file. The caller
    // owns the buffer.
    char *buf = m_new<char>(m_checked_size(len, 1, 1));
    read_qly_bytes(reader, reinterpret_cast<uint8_t *>(buf), len);
    buf[len] = 0;
    read_byte(reader);
    return buf;
}

static qstr load_qstr(ql_reader_t *reader) {
    size_t v = read_uint(reader);
    // The low bit picks the form: 7 is static string 3, while 6 announces three bytes of text and
    // their terminator.
    if (v & 1) {
        if ((v >> 1) >= QL_QSTRnumber_of_static) {
            raise_malformed_qly();
        }
        return (qstr)(v >> 1);
    }
    size_t len = v >> 1;
    // The length is checked before the buffer is allocated, so an overlong name costs no memory.
    if (len > QSTR_MAX_LEN) {
        raise_malformed_qly();
    }
    char *text = read_text(reader, len);
    qstr q = qstr_from_strn(text, len);
    m_free(text);
    return q;
}

static ql_obj_t load_obj(ql_reader_t *reader) {
    // Tuples nest by recursion and the file sets the depth, so each level checks the C stack
    // first.
    ql_cstack_check();
    uint8_t kind = read_byte(reader);
    switch (kind) {
        case QL_PERSISTENT_OBJ_NONE:
            return ql_const_none;
        case QL_PERSISTENT_OBJ_FALSE:
            return ql_const_false;
        case QL_PERSISTENT_OBJ_TRUE:
            return ql_const_true;
        case QL_PERSISTENT_OBJ_ELLIPSIS:
            return ql_const_ellipsis;
        case QL_PERSISTENT_OBJ_TUPLE: {
            size_t n = read_uint(reader);
            ql_obj_t tuple = ql_obj_new_tuple(n, nullptr);
            ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(tuple);
            for (size_t i = 0; i < n; ++i) {
                t->items[i] = load_obj(reader);
            }
            return tuple;
        }
        case QL_PERSISTENT_OBJ_STR:
        case QL_PERSISTENT_OBJ_BYTES: {
            size_t len = read_uint(reader);
            // The terminator must be consumed even for empty bytes, or the next object would start
            // one byte early.
            if (kind == QL_PERSISTENT_OBJ_BYTES && len == 0) {
                read_byte(reader);
                return ql_const_empty_bytes;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, len);
            read_qly_bytes(reader, reinterpret_cast<uint8_t *>(vstr.buf), len);
            read_byte(reader);
            return kind == QL_PERSISTENT_OBJ_STR ? ql_obj_new_str_from_utf8_vstr(&vstr)
                                                  : ql_obj_new_bytes_from_vstr(&vstr);
        }
        case QL_PERSISTENT_OBJ_INT:
        case QL_PERSISTENT_OBJ_FLOAT:
        case QL_PERSISTENT_OBJ_COMPLEX: {
            // Numbers are stored as text and, unlike strings, have no terminating byte to consume.
            // Without a lexer the number parsers raise ValueError on bad text. As force_complex is
            // false, "2j" is accepted as a complex but "1+2j" is refused.
            size_t len = read_uint(reader);
            char *text = m_new<char>(m_checked_size(len, 1, 1));
            read_qly_bytes(reader, reinterpret_cast<uint8_t *>(text), len);
            ql_obj_t o;
            if (kind == QL_PERSISTENT_OBJ_INT) {
                o = ql_parse_num_integer(text, len, 10, nullptr);
            } else {
                o = ql_parse_num_decimal(text, len, kind == QL_PERSISTENT_OBJ_COMPLEX, false, nullptr);
            }
            m_free(text);
            return o;
        }
        default:
            // The function-table kind and kinds above the tuple are not
            // constants of this format.
            raise_malformed_qly();
    }
}

// What stays the same through the recursion over the raw-code tree. Both counts must be final
// before the first load_raw_code call, since every blob is verified against them.
struct loader_t {
    ql_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

static const ql_raw_code_t *load_raw_code(loader_t *ld) {
    ql_cstack_check();
    // The low two bits must be 0, bit 2 says that children follow, and the rest is the code
    // length: 84 means 10 bytes of code with children, 80 the same length without.
    size_t k = read_uint(ld->reader);
    if ((k & 3) != 0) {
        raise_incompatible();
    }
    size_t len = k >> 3;
    uint8_t *code = m_new<uint8_t>(len);
    read_qly_bytes(ld->reader, code, len);
    ql_ptr<const ql_raw_code_t> *children = nullptr;
    size_t n_children = 0;
    if (k & 4) {
        // The child count comes after the parent's code, then the children in order, each complete
        // with its own descendants.
        n_children = read_uint(ld->reader);
        children = m_new<ql_ptr<const ql_raw_code_t>>(n_children);
        for (size_t i = 0; i < n_children; ++i) {
            children[i] = load_raw_code(ld);
        }
    }
    // Verification has to come before the signature is decoded, because the decoder is given no
    // length to stop at. The children have passed their own check by now, so only their number is
    // needed here.
    if (!ql_bytecode_verify(code, len, ld->n_qstr, ld->n_obj, n_children)) {
        raise_malformed_qly();
    }
    // Decoding advances ip, so a copy is used and code still points to the start of the blob when
    // it is handed on.
    const uint8_t *ip = code;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&ip, &sig);
    ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
    ql_emit_glue_assign_bytecode(rc, code, children, sig.scope_flags);
    return rc;
}

void ql_raw_code_load(ql_reader_t *reader, ql_compiled_module_t *cm) {
    // From here the reader is closed on every way out: by the unwinding when something raises, or
    // by the pop at the end. ctx lives in this frame, so the callback must be popped before
    // returning.
    nlr_jump_callback_node_call_function_1_t ctx;
    ctx.func = reader->close;
    ctx.arg = reader->data;
    nlr_push_jump_callback(&ctx.callback, ql_call_function_1_from_nlr_jump_callback);

    ql_uint_t header[4];
    for (ql_uint_t &b : header) {
        // These reads bypass read_byte, so a value above 0xff is not reported as malformed here
        // but fails the header checks below.
        b = reader->readbyte(reader->data);
    }
    if (header[0] == QL_PERSISTENT_OTHER_FAMILY_MAGIC) {
        ql_raise_ValueError(QL_MSG(qly_other_family));
    }
    // The mask 0x2f leaves out bit 4 of the shifted value, which is bit 6 of the header byte (0x10
    // << 2 = 0x40); that flag is tested on its own further down.
    ql_uint_t arch = (header[2] >> 2) & 0x2f;
    if (header[0] != QL_PERSISTENT_MAGIC || header[1] != QL_PERSISTENT_VERSION || header[2] > 0xff ||
        (arch != QL_NATIVE_ARCH_NONE && (header[2] & 3) != QL_PERSISTENT_SUB_VERSION) || header[3] > 31) {
        raise_incompatible();
    }
    // Native code is refused only after the version checks, so a native file with another
    // sub-version is reported as incompatible instead. Past this point the file holds bytecode
    // only, and its sub-version bits have not been compared.
    if (arch != QL_NATIVE_ARCH_NONE) {
        ql_raise_ValueError(QL_MSG(qly_native_code));
    }
    if (header[2] & 0x40) {
        raise_incompatible();
    }

    loader_t ld = {reader, 0, 0};
    ld.n_qstr = read_uint(reader);
    ld.n_obj = read_uint(reader);
    // Both tables share one block, strings first. Their size is rounded up to a multiple of 4, for
    // example 6 to 8, to keep the object handles behind them aligned.
    size_t qstr_bytes = (m_checked_size(ld.n_qstr, sizeof(qstr_short_t)) + 3) & ~(size_t)3;
    uint8_t *tables = m_new<uint8_t>(m_checked_size(ld.n_obj, sizeof(ql_obj_t), qstr_bytes));
    // The caller must have set cm->context. The tables are attached before they are filled, so
    // after an exception the context may hold partly loaded tables, while cm->rc is assigned only
    // on success.
    ql_module_context_t *context = cm->context;
    context->constants.qstr_table = reinterpret_cast<qstr_short_t *>(tables);
    context->constants.obj_table = reinterpret_cast<ql_obj_t *>(tables + qstr_bytes);
    for (size_t i = 0; i < ld.n_qstr; ++i) {
        context->constants.qstr_table[i] = (qstr_short_t)load_qstr(reader);
    }
    for (size_t i = 0; i < ld.n_obj; ++i) {
        context->constants.obj_table[i] = load_obj(reader);
    }
    // Entry 0 names the source file in every traceback.
    if (ld.n_qstr == 0) {
        raise_malformed_qly();
    }
    cm->rc = load_raw_code(&ld);
    nlr_pop_jump_callback(true);
}

// The reader can live on this stack frame because ql_raw_code_load finishes with it and closes it
// before returning or raising.
void ql_raw_code_load_mem(const uint8_t *buf, size_t len, ql_compiled_module_t *cm) {
    ql_reader_t reader;
    ql_reader_new_mem(&reader, buf, len, 0);
    ql_raw_code_load(&reader, cm);
}

// An exception while the file is being opened passes straight to the caller, as the closing
// callback is only installed inside ql_raw_code_load.
void ql_raw_code_load_file(qstr filename, ql_compiled_module_t *cm) {
    ql_reader_t reader;
    ql_reader_new_file(&reader, filename);
    ql_raw_code_load(&reader, cm);
}

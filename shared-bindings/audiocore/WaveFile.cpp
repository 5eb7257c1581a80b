// audiocore.WaveFile(file, buffer=None): a file name (opened "rb") or a
// stream, and an optional writable buffer of 8 to 1024 bytes, a multiple of
// 8, whose halves hold the chunks read.
#include "shared-bindings/audiocore/WaveFile.h"

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/util/kit.h"

// Turns the Python arguments into a stream and an optional buffer, then leaves the reading of the
// file to the shared module's construct function. Only the arguments are checked here, not the
// file's contents. The resulting type offers deinit and the common audio properties to Python, and
// its protocol slot lets audio consumers use it as a source.
static ql_obj_t audiocore_wavefile_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *args) {
    // Takes one or two positional arguments; the false refuses keywords, so buffer cannot be
    // passed by name.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 2, false));
    ql_obj_t file = args[0];
    if (ql_obj_is_exact_str(file)) {
        ql_obj_t open_args[2] = {file, QL_OBJ_NEW_QSTR(QL_QSTR_rb)};
        file = ql_vfs_open(2, open_args, nullptr);
    }
    // A null object, distinct from None, tells the construct function that the caller supplied no
    // buffer.
    ql_obj_t buffer = QL_OBJ_NULL;
    if (n_args == 2) {
        ql_buffer_info_t bufinfo;
        ql_get_buffer_raise(args[1], &bufinfo, QL_BUFFER_WRITE);
        ql_arg_validate_length_range(bufinfo.len, 8, 1024, QL_QSTR_buffer);
        // A length of 12 passes the range check but fails here; 16 passes both and gives two
        // halves of 8 bytes.
        if (bufinfo.len % 8 != 0) {
            ql_raise_ValueError_varg(QL_MSG(buffer_must_be_multiple_of), 8);
        }
        buffer = args[1];
    }
    auto self = ql_obj_malloc_with_finaliser<audioio_wavefile_obj_t>(&audiocore_wavefile_type);
    common_hal_audioio_wavefile_construct(self, file, buffer);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(audiocore_wavefile_deinit_obj, common_hal_audioio_wavefile_deinit);

static const ql_rom_map_elem_t audiocore_wavefile_locals_table[] = {
    BK_DEINIT_ROWS(audiocore_wavefile_deinit_obj),
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiocore_wavefile_locals_dict, audiocore_wavefile_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiocore_wavefile_type, QL_QSTR_WaveFile, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiocore_wavefile_make_new, protocol, &audioio_wavefile_proto, locals_dict,
                         &audiocore_wavefile_locals_dict);

// audiomp3.MP3Decoder(file, buffer=None): a file name (opened "rb") or a
// readable byte stream, and an optional writable buffer whose memory the
// decoder uses for its storage.
#include "shared-bindings/audiomp3/MP3Decoder.h"

#include "extmod/vfs.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/util/kit.h"

// A readable byte stream, or the error the constructor and `file` raise.
static ql_obj_t checked_stream(ql_obj_t stream) {
    // Raises if the object is not a stream that can be read, so proto is usable on the next line.
    const ql_stream_p_t *proto = ql_get_stream_raise(stream, QL_STREAM_OP_READ);
    // A text stream can be readable too, but the decoder needs raw bytes.
    if (proto->is_text) {
        ql_raise_TypeError(QL_MSG(file_must_be_opened_in_byte_mode));
    }
    return stream;
}

// Shared by the constructor and open, so that both use the same mode. The result skips
// checked_stream, since "rb" already asks for a readable byte stream.
static ql_obj_t open_for_reading(ql_obj_t path) {
    ql_obj_t open_args[2] = {path, QL_OBJ_NEW_QSTR(QL_QSTR_rb)};
    return ql_vfs_open(2, open_args, nullptr);
}

static ql_obj_t audiomp3_mp3file_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 2, false));
    // Only an exact string is taken as a path; any other object must itself pass as a byte stream.
    ql_obj_t stream = ql_obj_is_exact_str(args[0]) ? open_for_reading(args[0]) : checked_stream(args[0]);
    // Without a second argument the constructor gets None, a null pointer and size 0, which
    // together mean that the caller supplied no memory.
    ql_obj_t buffer_owner = ql_const_none;
    uint8_t *buffer = nullptr;
    size_t buffer_size = 0;
    if (n_args == 2) {
        ql_buffer_info_t bufinfo;
        // Asks for write access, so a read-only object such as bytes is refused before the decoder
        // is allocated.
        ql_get_buffer_raise(args[1], &bufinfo, QL_BUFFER_WRITE);
        // The object goes along with the raw pointer because the memory belongs to it and not to
        // the decoder.
        buffer_owner = args[1];
        buffer = static_cast<uint8_t *>(bufinfo.buf);
        buffer_size = bufinfo.len;
    }
    auto self = ql_obj_malloc_with_finaliser<audiomp3_mp3file_obj_t>(&audiomp3_mp3file_type);
    common_hal_audiomp3_mp3file_construct(self, stream, buffer_owner, buffer, buffer_size);
    return QL_OBJ_FROM_PTR(self);
}

// Gate for the methods and properties written out below: it gives back the record, or raises once
// the decoder is deinitialised.
static audiomp3_mp3file_obj_t *live_self(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_audiomp3_mp3file_deinited);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(audiomp3_mp3file_deinit_obj, common_hal_audiomp3_mp3file_deinit);

static ql_obj_t audiomp3_mp3file_open(ql_obj_t self_in, ql_obj_t path) {
    // Checked before opening, so that a deinitialised decoder raises without a file being opened
    // for it.
    live_self(self_in);
    ql_obj_t file = open_for_reading(path);
    // Checked again, since the decoder's state may have changed while the file was being opened.
    // The new file replaces the old one only if the open succeeded.
    common_hal_audiomp3_mp3file_set_file(live_self(self_in), file);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(audiomp3_mp3file_open_obj, audiomp3_mp3file_open);

static ql_obj_t audiomp3_mp3file_get_file(ql_obj_t self_in) {
    return common_hal_audiomp3_mp3file_get_file(live_self(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiomp3_mp3file_get_file_obj, audiomp3_mp3file_get_file);

static ql_obj_t audiomp3_mp3file_set_file(ql_obj_t self_in, ql_obj_t stream) {
    audiomp3_mp3file_obj_t *self = live_self(self_in);
    // The stream is checked before the shared function runs, so a refused object leaves the
    // current file in place.
    common_hal_audiomp3_mp3file_set_file(self, checked_stream(stream));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(audiomp3_mp3file_set_file_obj, audiomp3_mp3file_set_file);
static BK_PROPERTY_GETSET(audiomp3_mp3file_file_obj, &audiomp3_mp3file_get_file_obj,
                          &audiomp3_mp3file_set_file_obj);

static ql_obj_t audiomp3_mp3file_get_rms_level(ql_obj_t self_in) {
    return ql_obj_new_float(common_hal_audiomp3_mp3file_get_rms_level(live_self(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiomp3_mp3file_get_rms_level_obj, audiomp3_mp3file_get_rms_level);
static BK_PROPERTY_GETTER(audiomp3_mp3file_rms_level_obj, &audiomp3_mp3file_get_rms_level_obj);

static ql_obj_t audiomp3_mp3file_get_samples_decoded(ql_obj_t self_in) {
    // Converted as unsigned, so a large count does not come out negative.
    return ql_obj_new_int_from_uint(common_hal_audiomp3_mp3file_get_samples_decoded(live_self(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiomp3_mp3file_get_samples_decoded_obj, audiomp3_mp3file_get_samples_decoded);
static BK_PROPERTY_GETTER(audiomp3_mp3file_samples_decoded_obj, &audiomp3_mp3file_get_samples_decoded_obj);

// Here open is a method that takes a path, while file is a property that takes a stream already
// opened.
static const ql_rom_map_elem_t audiomp3_mp3file_locals_table[] = {
    BK_DEINIT_ROWS(audiomp3_mp3file_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_open), QL_ROM_PTR(&audiomp3_mp3file_open_obj)},
    {QL_ROM_QSTR(QL_QSTR_file), QL_ROM_PTR(&audiomp3_mp3file_file_obj)},
    {QL_ROM_QSTR(QL_QSTR_rms_level), QL_ROM_PTR(&audiomp3_mp3file_rms_level_obj)},
    {QL_ROM_QSTR(QL_QSTR_samples_decoded), QL_ROM_PTR(&audiomp3_mp3file_samples_decoded_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiomp3_mp3file_locals_dict, audiomp3_mp3file_locals_table);

// The protocol entry gives the type a native interface besides the members Python sees.
QL_DEFINE_CONST_OBJ_TYPE(audiomp3_mp3file_type, QL_QSTR_MP3Decoder, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiomp3_mp3file_make_new, protocol, &audiomp3_mp3file_proto, locals_dict,
                         &audiomp3_mp3file_locals_dict);

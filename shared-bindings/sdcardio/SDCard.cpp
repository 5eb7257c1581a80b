// sdcardio.SDCard: argument checks over the card driver in
// shared-module/sdcardio.  The FAT layer reaches the card's block
// functions through the type's block-device protocol, without Python.
#include "shared-bindings/sdcardio/SDCard.h"

#include "extmod/vfs.h"
#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Gives Python a card object over the SD driver and turns the driver's failures into OSError. The
// driver's block functions are reached by two routes: the Python methods go through
// transfer_blocks, which checks the object and the buffer, while the FAT layer calls them directly
// through the protocol table at the end. The driver reports errors by return value, a text from
// construction and a negative errno from transfers and sync, so the raising is done here.
static ql_obj_t sdcardio_sdcard_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ql_obj_t *all_args) {
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_spi, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_cs, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_baudrate, QL_ARG_INT, {.u_int = 8000000}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi].u_obj, QL_QSTR_spi);
    auto self = ql_obj_malloc_with_finaliser<sdcardio_sdcard_obj_t>(&sdcardio_SDCard_type);
    ql_rom_error_text_t error =
        sdcardio_sdcard_construct(self, spi, args[ARG_cs].u_obj, args[ARG_baudrate].u_int, false);
    // A null text means success. On failure the exception drops the half-made object, which is
    // left to the collector.
    if (error != nullptr) {
        ql_raise_OSError_msg(error);
    }
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t sdcardio_sdcard_count(ql_obj_t self_in) {
    // The count is converted as unsigned, since it can pass the signed 32-bit range.
    return ql_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(bk_self<sdcardio_sdcard_obj_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_count_obj, sdcardio_sdcard_count);

static BK_DEFINE_DEINIT_OBJ(sdcardio_sdcard_deinit_obj, common_hal_sdcardio_sdcard_deinit);

// A block number, unsigned: a card counts up to 2^32 - 1024 blocks, past
// the positive half of a machine word.  OverflowError when negative or past
// 32 bits.
static uint32_t block_number(ql_obj_t number) {
    uint8_t bytes[4];
    ql_obj_int_to_bytes(number, sizeof(bytes), bytes, false, false, true);
    // The bytes are stored lowest first and joined the same way, whatever the host's byte order:
    // block 0x12345 is held as 45 23 01 00.
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

// readblocks and writeblocks: whole blocks of the buffer from start_block.
static ql_obj_t transfer_blocks(ql_obj_t self_in, ql_obj_t start_block, ql_obj_t buf, ql_uint_t access,
                                ql_vfs_blockdev_rw_fun_t fun) {
    // The checks that can raise come before the lend begins, so a bad argument cannot leave the
    // buffer lent.
    bk_checked_self(self_in, sdcardio_sdcard_deinited);
    uint32_t start = block_number(start_block);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(buf, &bufinfo, access);
    // 1024 bytes make 2 blocks and 1000 bytes raise; an empty buffer passes and asks for 0 blocks.
    if (bufinfo.len % 512 != 0) {
        ql_raise_ValueError_varg(QL_MSG(buffer_must_be_multiple_of), 512);
    }
    // The card's transfers wait: the buffer keeps its size meanwhile.
    ql_buffer_lend_t lend;
    ql_buffer_lend_begin(&lend, buf);
    int result = (int)fun(self_in, static_cast<uint8_t *>(bufinfo.buf), start, (uint32_t)(bufinfo.len / 512));
    // The lend ends before the result is looked at, because the raise below would skip it and
    // leave the buffer lent.
    ql_buffer_lend_end(&lend);
    if (result < 0) {
        // The errno is made positive again: a result of -5 raises OSError 5.
        ql_raise_OSError(-result);
    }
    return ql_const_none;
}

static ql_obj_t sdcardio_sdcard_readblocks(ql_obj_t self_in, ql_obj_t start_block, ql_obj_t buf) {
    // Reading the card writes into the buffer, so a writable one is required. The function passed
    // is the driver's overload of this same name, picked by the parameter's type, not a recursive
    // call.
    return transfer_blocks(self_in, start_block, buf, QL_BUFFER_WRITE, sdcardio_sdcard_readblocks);
}
static QL_DEFINE_CONST_FUN_OBJ_3(sdcardio_sdcard_readblocks_obj, sdcardio_sdcard_readblocks);

static ql_obj_t sdcardio_sdcard_writeblocks(ql_obj_t self_in, ql_obj_t start_block, ql_obj_t buf) {
    // The buffer is only read here, so read-only objects such as bytes are accepted.
    return transfer_blocks(self_in, start_block, buf, QL_BUFFER_READ, sdcardio_sdcard_writeblocks);
}
static QL_DEFINE_CONST_FUN_OBJ_3(sdcardio_sdcard_writeblocks_obj, sdcardio_sdcard_writeblocks);

static ql_obj_t sdcardio_sdcard_sync(ql_obj_t self_in) {
    // The deinit check runs first, so a closed card raises without reaching the driver.
    int result = common_hal_sdcardio_sdcard_sync(bk_checked_self(self_in, sdcardio_sdcard_deinited));
    if (result < 0) {
        ql_raise_OSError(-result);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_sync_obj, sdcardio_sdcard_sync);

// deinit and __del__ share one function object, so a collected card is shut down just as by an
// explicit call.
static const ql_rom_map_elem_t sdcardio_sdcard_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_count), QL_ROM_PTR(&sdcardio_sdcard_count_obj)},
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&sdcardio_sdcard_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&sdcardio_sdcard_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR_readblocks), QL_ROM_PTR(&sdcardio_sdcard_readblocks_obj)},
    {QL_ROM_QSTR(QL_QSTR_sync), QL_ROM_PTR(&sdcardio_sdcard_sync_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeblocks), QL_ROM_PTR(&sdcardio_sdcard_writeblocks_obj)},
};
static QL_DEFINE_CONST_DICT(sdcardio_sdcard_locals_dict, sdcardio_sdcard_locals_table);

// Calls through this table skip transfer_blocks, and with it the deinit check, the length check
// and the buffer lend; errors come back as return values, not exceptions.
static const ql_vfs_blockdev_native_proto_t sdcardio_sdcard_blockdev = {
    QL_QSTR_protocol_blockdev, sdcardio_sdcard_readblocks, sdcardio_sdcard_writeblocks, sdcardio_sdcard_ioctl};

// The locals hold only methods, so no accessor flag is needed; the protocol slot is what lets the
// FAT layer find the table above.
QL_DEFINE_CONST_OBJ_TYPE(sdcardio_SDCard_type, QL_QSTR_SDCard, QL_TYPE_FLAG_NONE, make_new, sdcardio_sdcard_make_new,
                         protocol, &sdcardio_sdcard_blockdev, locals_dict, &sdcardio_sdcard_locals_dict);

// The locale module: getlocale() answers the firmware's language tag and
// its encoding.  The tag is a message of the catalogue, so each translation
// of the firmware carries its own.
#include <cassert>
#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

static ql_obj_t locale_getlocale(void) {
    ql_rom_error_text_t tag = QL_MSG(locale_language_tag);
    char buf[16];
    assert(decompress_length(tag) <= sizeof(buf));
    decompress(tag, buf);
    const ql_obj_t items[2] = {ql_obj_new_str(buf, strlen(buf)), QL_OBJ_NEW_QSTR(QL_QSTR_utf_hyphen_8)};
    return ql_obj_new_tuple(2, items);
}
static QL_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

static const ql_rom_map_elem_t ql_module_locale_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_locale)},
    {QL_ROM_QSTR(QL_QSTR_getlocale), QL_ROM_PTR(&locale_getlocale_obj)},
};
BK_DEFINE_MODULE(locale, ql_module_locale_globals_table);
QL_REGISTER_MODULE(QL_QSTR_locale, ql_module_locale);

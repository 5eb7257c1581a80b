// The board's socket pool: it serves only the host network.
#include "shared-bindings/socketpool/SocketPool.h"

#include "bindings/hostnetwork/HostNetwork.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/translate.h"

// Accepts a radio only when it has the host network's type and raises ValueError for everything
// else; nothing is stored in self, so the pool keeps no reference to the radio.
void common_hal_socketpool_socketpool_construct(socketpool_socketpool_obj_t *self, ql_obj_t radio) {
    if (!ql_obj_is_type(radio, &hostnetwork_hostnetwork_type)) {
        ql_raise_ValueError_varg(QL_MSG(socketpool_only_with_network), QL_QSTR_wifi, QL_QSTR_radio, QL_QSTR_board,
                                 QL_QSTR_ETHERNET, QL_QSTR_hostnetwork, QL_QSTR_HostNetwork);
    }
}

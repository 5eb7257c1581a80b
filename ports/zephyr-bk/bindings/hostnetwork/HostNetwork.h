// hostnetwork.HostNetwork: the network interface of the simulated board,
// which is the host's own network.  It has no state and no methods; it is
// what socketpool.SocketPool takes.
#pragma once
#include "py/obj.h"

struct hostnetwork_hostnetwork_obj_t {
    ql_obj_base_t base;
};

extern const ql_obj_type_t hostnetwork_hostnetwork_type;

void common_hal_hostnetwork_hostnetwork_construct(hostnetwork_hostnetwork_obj_t *self);

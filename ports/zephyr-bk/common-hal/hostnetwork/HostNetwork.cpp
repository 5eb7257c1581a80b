// The host network needs no setting up: the host's sockets are there.
#include "bindings/hostnetwork/HostNetwork.h"

void common_hal_hostnetwork_hostnetwork_construct(hostnetwork_hostnetwork_obj_t *self) {
}

// The getpass module's implementation operation.
#pragma once
#include "py/obj.h"
#include "py/qlprint.h"

// Prints the prompt, reads a line of console input without echo and answers
// it as a str.
ql_obj_t shared_module_getpass_getpass(const char *prompt, const ql_print_t *print);

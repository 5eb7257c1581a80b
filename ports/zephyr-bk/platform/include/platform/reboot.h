// Rebooting the board.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

// Either kind re-executes the process as a software reset (platform/nsi.h).
[[noreturn]] void sys_reboot(int type);

// The workflow file operations on the drive (over the RAM flash model) and
// on a second FAT volume in RAM mounted at /ram: moves, directories with
// their parents, recursive deletes, and the refusals while another writer
// holds the block device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "py/objexcept.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/workflow_files.h"
#include "supervisor/internal_flash.h"
#include "tests/drive/flash_fake.h"

namespace {

// A FAT volume in RAM with native block functions, as the file API
// requires of the volumes it serves.
constexpr uint32_t kRamBlocks = 256;
std::vector<uint8_t> ram_blocks(kRamBlocks * 512);
fs_user_mount_t ram_volume;
ql_vfs_mount_t ram_record;

// What the RAM volume's next read raises, once (null: nothing): a native
// device's wait that takes Ctrl-C raises it so.
ql_obj_t ram_read_raises = QL_OBJ_NULL;

uint32_t ram_read(ql_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    if (ram_read_raises != QL_OBJ_NULL) {
        ql_obj_t raised = ram_read_raises;
        ram_read_raises = QL_OBJ_NULL;
        nlr_raise(raised);
    }
    memcpy(buf, &ram_blocks[block * 512], count * 512);
    return 0;
}

uint32_t ram_write(ql_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    memcpy(&ram_blocks[block * 512], buf, count * 512);
    return 0;
}

bool ram_ioctl(ql_obj_t self, uint32_t cmd, uint32_t arg, ql_int_t *out) {
    *out = cmd == QL_BLOCKDEV_IOCTL_BLOCK_COUNT ? kRamBlocks : cmd == QL_BLOCKDEV_IOCTL_BLOCK_SIZE ? 512 : 0;
    return true;
}

void mount_ram_volume() {
    memset(&ram_volume, 0, sizeof(ram_volume));
    ram_volume.base.type = &ql_fat_vfs_type;
    ram_volume.blockdev.flags = BLOCKDEV_NATIVE_FUNCS | BLOCKDEV_HAS_IOCTL;
    ram_volume.blockdev.block_size = 512;
    ram_volume.fatfs.drv = &ram_volume;
    ql_obj_t self = QL_OBJ_FROM_PTR(&ram_volume);
    ql_obj_t *groups[3] = {ram_volume.blockdev.readblocks, ram_volume.blockdev.writeblocks,
                           ram_volume.blockdev.u.ioctl};
    ql_obj_t funs[3] = {ql_vfs_blockdev_native(ram_read), ql_vfs_blockdev_native(ram_write),
                        ql_vfs_blockdev_native(ram_ioctl)};
    for (int i = 0; i < 3; i++) {
        groups[i][0] = ql_const_none;
        groups[i][1] = self;
        groups[i][2] = funs[i];
    }
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&ram_volume.fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work)), FR_OK);
    ASSERT_EQ(f_mount(&ram_volume.fatfs), FR_OK);
    ram_record.str = "/ram";
    ram_record.len = 4;
    ram_record.obj = self;
    ram_record.next = static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get());
    QL_STATE_VM(vfs_mount_table) = &ram_record;
}

supervisor_vfs_t *board_drive() {
    return filesystem_brasswick();
}

supervisor_vfs_t *ram() {
    return reinterpret_cast<supervisor_vfs_t *>(&ram_volume);
}

bool exists(supervisor_vfs_t *fs, const char *path) {
    return supervisor_vfs_stat(fs, path, nullptr, nullptr, nullptr) == FR_OK;
}

// Whether the file's first bytes could be read (its data is on the device,
// not in the volume's window).
bool readable(supervisor_vfs_t *fs, const char *path) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(fs, path, SUPERVISOR_VFS_READ, 0, &file) != FR_OK) {
        return false;
    }
    char buf[4];
    size_t got = 0;
    bool read = supervisor_vfs_read_file(&file, buf, sizeof buf, &got) == FR_OK && got == sizeof buf;
    supervisor_vfs_close_file(&file);
    return read;
}

void make_file(supervisor_vfs_t *fs, const char *path) {
    supervisor_vfs_file_t file;
    ASSERT_EQ(supervisor_vfs_open_file(fs, path, 0x0e, 0, &file), FR_OK) << path;
    size_t n;
    ASSERT_EQ(supervisor_vfs_write_file(&file, path, strlen(path), &n), FR_OK);
    ASSERT_EQ(supervisor_vfs_close_file(&file), FR_OK);
}

// A tree of nested directories and files below root.
void make_tree(supervisor_vfs_t *fs, const std::string &root) {
    for (const char *dir : {"", "/a", "/a/b", "/a/b/c", "/d"}) {
        ASSERT_EQ(supervisor_vfs_mkdir(fs, (root + dir).c_str(), 0), FR_OK) << root + dir;
    }
    for (const char *file : {"/top.txt", "/a/one.txt", "/a/b/two.txt", "/a/b/c/three.txt", "/d/four.txt"}) {
        make_file(fs, (root + file).c_str());
    }
}

class WorkflowFiles : public testing::Test {
protected:
    void SetUp() override {
        supervisor_flash_release_cache();
        flash_fake_reset();
        supervisor_flash_init();
        ASSERT_TRUE(filesystem_init(true, false));
        ASSERT_EQ(supervisor_vfs_mkdir(board_drive(), "/ram", 0), FR_OK);
        mount_ram_volume();
    }
    void TearDown() override {
        QL_STATE_VM(vfs_mount_table) = ram_record.next.get();
        filesystem_flush();
    }
};

TEST_F(WorkflowFiles, MovesStayWithinOneFilesystem) {
    make_file(board_drive(), "/moving.txt");
    make_file(ram(), "/on_ram.txt");
    struct { const char *from, *to; FRESULT want; } cases[] = {
        {"/moving.txt", "/ram/moving.txt", WORKFLOW_OTHER_VOLUME},
        {"/ram/on_ram.txt", "/on_ram.txt", WORKFLOW_OTHER_VOLUME},
        {"/ram", "/ram2", WORKFLOW_MOUNT_POINT},
        {"/moving.txt", "/ram", WORKFLOW_OTHER_VOLUME},
        {"/moving.txt", "/lib/moved.txt", FR_OK},
        {"/ram/on_ram.txt", "/ram/renamed.txt", FR_OK},
        {"/missing.txt", "/other.txt", FR_NO_FILE},
        {"/lib/moved.txt", "/code.py", FR_EXIST},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(supervisor_workflow_move(c.from, c.to), c.want) << c.from << " -> " << c.to;
    }
    EXPECT_TRUE(exists(board_drive(), "/lib/moved.txt"));
    EXPECT_FALSE(exists(board_drive(), "/moving.txt"));
    EXPECT_TRUE(exists(ram(), "/renamed.txt"));
    EXPECT_FALSE(exists(board_drive(), "/on_ram.txt"));
}

TEST_F(WorkflowFiles, MkdirAnswersAndStamps) {
    struct { const char *path; FRESULT want; } cases[] = {
        {"/", FR_EXIST}, {"/lib", FR_EXIST}, {"/ram", FR_EXIST}, {"/ram/", FR_EXIST},
        {"/new", FR_OK}, {"/ram/new", FR_OK}, {"/no/such", FR_NO_PATH}, {"/code.py", FR_EXIST},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(supervisor_workflow_mkdir(0, c.path), c.want) << c.path;
    }
    EXPECT_TRUE(exists(ram(), "/new"));
    // 2024-01-01 12:00:00.
    const uint64_t noon = 1704110400ull * 1000000000ull;
    ASSERT_EQ(supervisor_workflow_mkdir(noon, "/stamped"), FR_OK);
    uint64_t mtime = 0;
    bool is_dir = false;
    ASSERT_EQ(supervisor_vfs_stat(board_drive(), "/stamped", &is_dir, nullptr, &mtime), FR_OK);
    EXPECT_TRUE(is_dir);
    EXPECT_EQ(mtime, noon);
}

TEST_F(WorkflowFiles, MkdirParentsMakesEachMissingLevel) {
    char path[] = "/p/q/r";
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, path), FR_OK);
    EXPECT_STREQ(path, "/p/q/r") << "the path is restored";
    for (const char *level : {"/p", "/p/q", "/p/q/r"}) {
        bool is_dir = false;
        ASSERT_EQ(supervisor_vfs_stat(board_drive(), level, &is_dir, nullptr, nullptr), FR_OK) << level;
        EXPECT_TRUE(is_dir) << level;
    }
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, path), FR_EXIST) << "all three exist";
    char on_ram[] = "/ram/x/y";
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, on_ram), FR_OK);
    EXPECT_TRUE(exists(ram(), "/x/y"));
    char under_file[] = "/code.py/sub/dir";
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, under_file), FR_NO_PATH);
    EXPECT_STREQ(under_file, "/code.py/sub/dir");
}

TEST_F(WorkflowFiles, DeleteRecursiveRemovesWholeTrees) {
    make_tree(board_drive(), "/tree");
    make_tree(ram(), "/tree");
    EXPECT_EQ(supervisor_workflow_delete_recursive("/tree"), FR_OK);
    EXPECT_FALSE(exists(board_drive(), "/tree"));
    EXPECT_TRUE(exists(ram(), "/tree/a/b/c/three.txt")) << "the other volume is untouched";
    EXPECT_EQ(supervisor_workflow_delete_recursive("/ram/tree/"), FR_OK);
    EXPECT_FALSE(exists(ram(), "/tree"));
    EXPECT_EQ(supervisor_workflow_delete_recursive("/code.py"), FR_OK);
    EXPECT_FALSE(exists(board_drive(), "/code.py"));
    EXPECT_EQ(supervisor_workflow_delete_recursive("/missing"), FR_NO_FILE);
    // The folders a volume is mounted on, at or above it, stay with it.
    make_file(ram(), "/kept.txt");
    // Also spelt in another case or with doubled slashes: the drive's names
    // ignore case and a run of slashes is one.
    for (const char *mounted : {"/ram", "/", "/RAM", "/Ram/", "//ram", "//", "/ram//"}) {
        EXPECT_EQ(supervisor_workflow_delete_recursive(mounted), WORKFLOW_MOUNT_POINT) << mounted;
    }
    EXPECT_TRUE(exists(ram(), "/kept.txt"));
    EXPECT_TRUE(exists(board_drive(), "/lib")) << "nothing else went";

    supervisor_fs_err_t result;
    make_tree(board_drive(), "/deep");
    ql_uint_t limit = QL_STATE_THREAD(stack_limit);
    ql_stack_set_limit(0);
    result = supervisor_workflow_delete_recursive("/deep");
    ql_stack_set_limit(limit);
    EXPECT_EQ(result, FR_INT_ERR) << "no stack left for the tree";
    EXPECT_TRUE(exists(board_drive(), "/deep/a/b/c/three.txt"));
}

// While a writer that does not count holds the block device, every
// operation on that filesystem is refused and changes nothing; a counted
// holder (a program's open file) lets them through.
TEST_F(WorkflowFiles, LockedBlockDeviceRefusesEveryOperation) {
    make_tree(board_drive(), "/tree");
    make_file(board_drive(), "/file.txt");
    ASSERT_TRUE(blockdev_lock(board_drive()));
    char parents[] = "/x/y";
    EXPECT_EQ(supervisor_workflow_move("/file.txt", "/moved.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_mkdir(0, "/new"), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, parents), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_delete_recursive("/tree"), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_delete_recursive("/file.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_mkdir(0, "/ram/free"), FR_OK) << "the other volume is not held";
    EXPECT_EQ(board_drive()->fat.lock_count, 0) << "the refusals took no share of the lock";
    blockdev_unlock(board_drive());
    for (const char *path : {"/file.txt", "/tree/a/b/c/three.txt"}) {
        EXPECT_TRUE(exists(board_drive(), path)) << path;
    }
    for (const char *path : {"/moved.txt", "/new", "/x"}) {
        EXPECT_FALSE(exists(board_drive(), path)) << path;
    }

    ASSERT_TRUE(filesystem_lock(board_drive()));
    EXPECT_EQ(supervisor_workflow_mkdir(0, "/new"), FR_OK) << "a counted holder lets the operation nest";
    filesystem_unlock(board_drive());
    EXPECT_EQ(board_drive()->common.blockdev.flags & BLOCKDEV_LOCKED, 0) << "released again";
}

// Background work (the file API) answers for its own volume calls: an error
// of the device there is its own, but a stop the device's call took (Ctrl-C,
// the board's end) is the program's and waits for it; neither comes out of a
// later call.
TEST_F(WorkflowFiles, StopTakenInBackgroundWorkReachesTheProgram) {
    make_file(ram(), "/kept.txt");
    ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
    ql_obj_t error = ql_obj_new_exception_arg1(&ql_type_OSError, QL_OBJ_NEW_SMALL_INT(5));
    for (ql_obj_t raised : {kbd, error}) {
        ram_read_raises = raised;
        background_callback_t work{};
        background_callback_add(&work, [](void *) { EXPECT_FALSE(readable(ram(), "/kept.txt")); }, nullptr);
        background_callback_run_all();
        ql_obj_t pending = __atomic_exchange_n(&QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL, __ATOMIC_SEQ_CST);
        EXPECT_EQ(pending, raised == kbd ? kbd : QL_OBJ_NULL);
        EXPECT_TRUE(readable(ram(), "/kept.txt")) << "the next call finds the volume whole";
        EXPECT_EQ(QL_STATE_VM(vfs_device_exception), QL_OBJ_NULL) << "nothing is kept for a later call";
    }
}

} // namespace

// Texts of error numbers: descriptions of the common numbers when the
// caller's buffer holds them, else the symbolic names.
#include <cstring>
#include <string>

#include "py/moderrno.h"
#include "tests/core/core_fixture.h"

// Looks error numbers up through the two text functions and compares the answers with fixed
// strings. text_of turns a null answer into a visible one, so one comparison serves described,
// named and unknown numbers.
class ErrnoTexts : public CoreTest {};

// buf_len is what the callee is told, which lets a test claim less room than buf has; it must stay
// within 64. The text is copied into the result before buf goes out of scope.
static std::string text_of(ql_obj_t number, size_t buf_len) {
    char buf[64];
    const char *text = ql_common_errno_to_str(number, buf, buf_len);
    return text == nullptr ? "(none)" : text;
}

TEST_F(ErrnoTexts, CommonNumbersAreDescribedOthersNamed) {
    struct {
        ql_int_t number;
        const char *text;
    } cases[] = {
        {1, "Operation not permitted"}, {2, "No such file/directory"}, {5, "Input/output error"},
        {13, "Permission denied"},      {17, "File exists"},           {19, "No such device"},
        {22, "Invalid argument"},       {28, "No space left on device"}, {30, "Read-only filesystem"},
        {9, "EBADF"},                   {11, "EAGAIN"},                {115, "EINPROGRESS"},
        {42, "(none)"},                 {0, "(none)"},                 {-2, "(none)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(QL_OBJ_NEW_SMALL_INT(c.number), 50), c.text) << "errno " << c.number;
    }
}

TEST_F(ErrnoTexts, ASmallBufferGetsTheNameAndOnlySmallIntsHaveTexts) {
    // The description has 22 characters: 23 bytes hold it with its terminator, 22 do not.
    EXPECT_EQ(text_of(QL_OBJ_NEW_SMALL_INT(2), strlen("No such file/directory") + 1), "No such file/directory");
    EXPECT_EQ(text_of(QL_OBJ_NEW_SMALL_INT(2), strlen("No such file/directory")), "ENOENT");
    EXPECT_EQ(text_of(ql_const_none, 50), "(none)");
    // 2.0 equals a known number but is no small int.
    EXPECT_EQ(text_of(ql_obj_new_float(2.0f), 50), "(none)");
    EXPECT_EQ(ql_errno_to_str(QL_OBJ_NEW_SMALL_INT(104)), (qstr)QL_QSTR_ECONNRESET);
    EXPECT_EQ(ql_errno_to_str(QL_OBJ_NEW_SMALL_INT(3)), (qstr)QL_QSTRnull);
}

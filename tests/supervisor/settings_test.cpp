// The settings file's grammar, through the getters: values, results and
// the warnings the typed getters print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "supervisor/shared/settings.h"
#include "tests/core/core_fixture.h"

namespace {

// The settings file the getters read, and whether one exists.
std::string file_text;
bool file_exists;
size_t file_pos;
// Files open at this moment, not opens so far: a successful open adds one and a close takes it
// away.
int opens;

} // namespace

// These three functions stand outside the unnamed namespace because the settings code links to
// them as its file access. A refused open is not counted, so a close after it would leave the
// count at -1 and fail TearDown.
bool settings_file_open(void) {
    if (!file_exists) {
        return false;
    }
    opens++;
    file_pos = 0;
    return true;
}

// Answers the next byte as 0 to 255, or -1 at the end. The cast matters where char is signed:
// without it a byte 0xFF would read as -1 and end the file early, and the 0xEF of a byte-order
// mark would be negative.
int settings_file_read_byte(void) {
    if (file_pos >= file_text.size()) {
        return -1;
    }
    return (uint8_t)file_text[file_pos++];
}

void settings_file_close(void) {
    opens--;
}

namespace {

class SettingsTest : public CoreTest {
protected:
    // Leaves file_text as it was, so a test has to set its own text before the first lookup.
    void SetUp() override {
        CoreTest::SetUp();
        file_exists = true;
        opens = 0;
    }
    // Runs after each test, so error paths are held to closing the file just as successful ones
    // are.
    void TearDown() override {
        EXPECT_EQ(opens, 0) << "every lookup closes the file";
        CoreTest::TearDown();
    }
};

// The raw value of KEY in `text`.
settings_err_t raw(const std::string &text, std::string *value, bool *quoted, const char *key = "KEY") {
    // The text stays in place after the call. The value is copied out only on success, so after an
    // error the caller's string is unchanged. The buffer bounds a value to 63 bytes and its
    // terminator.
    file_text = text;
    char buf[64];
    settings_err_t result = settings_get_buf_terminated(key, buf, sizeof(buf), quoted);
    if (result == SETTINGS_OK) {
        *value = buf;
    }
    return result;
}

// One file and what the lookup of KEY must answer. In a row with an error, value and quoted are
// only fillers and are not compared.
struct raw_case_t {
    const char *text;
    settings_err_t result;
    const char *value;
    bool quoted;
};

const raw_case_t raw_cases[] = {
    {"KEY = \"abc\" # note\n", SETTINGS_OK, "abc", true},
    {"KEY = \"abc\" x\n", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY = abc # note\n", SETTINGS_OK, "abc", false},
    {"KEY = a b\n", SETTINGS_OK, "a b", false},
    {"KEY = # note\n", SETTINGS_OK, "", false},
    {"KEY =\n", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY =", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY = \"no end\n", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY = \"a#b\"\n", SETTINGS_OK, "a#b", true},
    {"KEY = \"\\u00e9\"\n", SETTINGS_OK, "\xc3\xa9", true},
    {"KEY = \"\\U0001F40D\"\n", SETTINGS_OK, "\xf0\x9f\x90\x8d", true},
    {"KEY = \"\\U00110000\"\n", SETTINGS_ERR_UNICODE, "", false},
    {"KEY = \"\\u00g9\"\n", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY = \"\\q\\\"\\\\\"\n", SETTINGS_OK, "q\"\\", true},
    {"KEY = \"\\t\\n\\r\\b\\f\\v\"\n", SETTINGS_OK, "\t\n\r\b\f\v", true},
    {"KEY = \"a\\\n", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY = 1\nKEY = 2\n", SETTINGS_OK, "1", false},
    {"KEY = \"x\" y\nKEY = 2\n", SETTINGS_ERR_BAD_VALUE, "", false},
    {"[section]\nKEY = 1\n", SETTINGS_ERR_NOT_FOUND, "", false},
    {"OTHER = 1\n[s]\nKEY = 1\n", SETTINGS_ERR_NOT_FOUND, "", false},
    {"KEYX = 1\n", SETTINGS_ERR_NOT_FOUND, "", false},
    {"  KEY=1\n", SETTINGS_OK, "1", false},
    {"# KEY = 1\n\n\tKEY\t=\t7 \r\n", SETTINGS_OK, "7", false},
    {"A = \"x\"\r\nKEY = \"v\" \r\nB = 2\r\n", SETTINGS_OK, "v", true},
    {"", SETTINGS_ERR_NOT_FOUND, "", false},
    // A UTF-8 byte-order mark before the first key; a part of one spoils only its line.
    {"\xEF\xBB\xBFKEY = 1\n", SETTINGS_OK, "1", false},
    {"\xEF\xBB\xBF\nKEY = 2\n", SETTINGS_OK, "2", false},
    {"\xEF\xBBKEY = 1\nKEY = 3\n", SETTINGS_OK, "3", false},
};

TEST_F(SettingsTest, GrammarTable) {
    for (const raw_case_t &c : raw_cases) {
        std::string value;
        bool quoted = false;
        settings_err_t result = raw(c.text, &value, &quoted);
        EXPECT_EQ(result, c.result) << "file: " << testing::PrintToString(std::string(c.text));
        // Value and quoting mean something only when both results are OK; a wrong result has
        // already been reported above.
        if (result == SETTINGS_OK && c.result == SETTINGS_OK) {
            EXPECT_EQ(value, c.value) << "file: " << testing::PrintToString(std::string(c.text));
            EXPECT_EQ(quoted, c.quoted) << "file: " << testing::PrintToString(std::string(c.text));
        }
    }
}

// A typed getter's result and what it printed.
template <class T, class Getter>
settings_err_t typed(Getter getter, const std::string &text, T *value, std::string *printed) {
    // Stdout is flushed on both sides of the capture: before it, so that text buffered earlier
    // stays out, and after the getter, so that the whole warning is in. The lookup always uses the
    // name KEY, which the expected warnings contain.
    file_text = text;
    fflush(stdout);
    testing::internal::CaptureStdout();
    settings_err_t result = getter("KEY", value);
    fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    return result;
}

// The warning's last line feed is bare here: the core runner's console
// writes line feeds as they are (the board's turns them into CR LF).
const std::string kInvalidFormat = "An error occurred while retrieving 'KEY':\r\nInvalid format\n";

// A line KEY = value and the integer it must give; expected is not looked at when the result is an
// error.
struct int_case_t {
    const char *value;
    settings_err_t result;
    int32_t expected;
};

// Prefixes 0x, 0o and 0b, underscores and a leading plus are taken, while a leading zero as in 007
// is refused. Both ends of int32_t are valid and 2147483648, one past the top, is not. A quoted
// number is a string here and is refused, as are a prefix without digits and a value with letters
// after it.
const int_case_t int_cases[] = {
    {"0x1F", SETTINGS_OK, 31},        {"0b101", SETTINGS_OK, 5},
    {"0o17", SETTINGS_OK, 15},        {"1_000", SETTINGS_OK, 1000},
    {"-2147483648", SETTINGS_OK, INT32_MIN}, {"2147483647", SETTINGS_OK, INT32_MAX},
    {"+12", SETTINGS_OK, 12},         {"0", SETTINGS_OK, 0},
    {"007", SETTINGS_ERR_BAD_VALUE, 0}, {"2147483648", SETTINGS_ERR_BAD_VALUE, 0},
    {"99999999999", SETTINGS_ERR_BAD_VALUE, 0}, {"12abc", SETTINGS_ERR_BAD_VALUE, 0},
    {"\"12\"", SETTINGS_ERR_BAD_VALUE, 0}, {"# empty", SETTINGS_ERR_BAD_VALUE, 0},
    {"0x", SETTINGS_ERR_BAD_VALUE, 0},
};

TEST_F(SettingsTest, IntegersAndTheirWarnings) {
    for (const int_case_t &c : int_cases) {
        // No row expects -77, so finding it afterwards proves that the getter did not write to the
        // value.
        int32_t value = -77;
        std::string printed;
        settings_err_t result = typed(settings_get_int, std::string("KEY = ") + c.value + "\n", &value, &printed);
        EXPECT_EQ(result, c.result) << c.value;
        EXPECT_EQ(value, c.result == SETTINGS_OK ? c.expected : -77) << c.value << ": an error keeps the default";
        EXPECT_EQ(printed, c.result == SETTINGS_OK ? "" : kInvalidFormat) << c.value;
    }
}

// Every numeric setting at and beyond its bounds: a value outside is refused
// with one line naming the key (the caller keeps its default), or replaced
// by the key's fallback (a port that is none: 0, no service).
struct bounded_case_t {
    const char *key;
    const char *value;
    settings_err_t result;
    // A double holds each int32_t and also 4294967296 exactly, so one field serves the integer and
    // the float settings without rounding.
    double expected;  // the value answered (for an error: the default kept, -77)
    const char *instead;  // the warning's end, or null for none
};

// The ends of the warnings, from the bounds on. The test puts the quoted key and "is out of range"
// in front, so these texts have to match the printed ones to the letter.
const char *const kDefaultSize = "(4096 to 2147483647): the default size is used";
const char *const kDefaultStack = "(1024 to 2147483647): the default size is used";
const char *const kNoService = "(1 to 65535): no web service";
const char *const kNoStream = "(0 to 65535): no display stream port";
const char *const kDefaultDelay = "(0 to 4294967296): the default of 1 second is used";
const char *const kOwnScale = "(1 to 2147483647): the console's own scale is used";

// Sizes, scale and delay out of bounds answer an error and leave the default. A port out of bounds
// answers OK with 0 and still warns. Zero itself differs between the ports: the API port warns
// about it, the VNC port takes it silently. The value 4294967297 is 2^32 + 1, which cut to 32 bits
// would be the valid port 1, so the bounds must be applied to the full number.
const bounded_case_t bounded_cases[] = {
    {"BRASSWICK_HEAP_START_SIZE", "-1", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_HEAP_START_SIZE", "0", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_HEAP_START_SIZE", "1", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_HEAP_START_SIZE", "15", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_HEAP_START_SIZE", "4095", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_HEAP_START_SIZE", "4096", SETTINGS_OK, 4096, nullptr},
    {"BRASSWICK_HEAP_START_SIZE", "2147483647", SETTINGS_OK, 2147483647, nullptr},
    // Past 32 bits is past the bounds too, not a value of another kind.
    {"BRASSWICK_HEAP_START_SIZE", "2147483648", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_HEAP_START_SIZE", "-2147483649", SETTINGS_ERR_BAD_VALUE, -77, kDefaultSize},
    {"BRASSWICK_PYSTACK_SIZE", "0", SETTINGS_ERR_BAD_VALUE, -77, kDefaultStack},
    {"BRASSWICK_PYSTACK_SIZE", "1", SETTINGS_ERR_BAD_VALUE, -77, kDefaultStack},
    {"BRASSWICK_PYSTACK_SIZE", "1023", SETTINGS_ERR_BAD_VALUE, -77, kDefaultStack},
    {"BRASSWICK_PYSTACK_SIZE", "1024", SETTINGS_OK, 1024, nullptr},
    {"BRASSWICK_PYSTACK_SIZE", "2147483647", SETTINGS_OK, 2147483647, nullptr},
    {"BRASSWICK_PYSTACK_SIZE", "0x8000_0000", SETTINGS_ERR_BAD_VALUE, -77, kDefaultStack},
    {"BRASSWICK_TERMINAL_SCALE", "0", SETTINGS_ERR_BAD_VALUE, -77, kOwnScale},
    {"BRASSWICK_TERMINAL_SCALE", "1", SETTINGS_OK, 1, nullptr},
    {"BRASSWICK_TERMINAL_SCALE", "2147483647", SETTINGS_OK, 2147483647, nullptr},
    {"BRASSWICK_TERMINAL_SCALE", "2147483648", SETTINGS_ERR_BAD_VALUE, -77, kOwnScale},
    {"BRASSWICK_WEB_API_PORT", "-1", SETTINGS_OK, 0, kNoService},
    {"BRASSWICK_WEB_API_PORT", "0", SETTINGS_OK, 0, kNoService},
    {"BRASSWICK_WEB_API_PORT", "1", SETTINGS_OK, 1, nullptr},
    {"BRASSWICK_WEB_API_PORT", "65535", SETTINGS_OK, 65535, nullptr},
    {"BRASSWICK_WEB_API_PORT", "65536", SETTINGS_OK, 0, kNoService},
    {"BRASSWICK_WEB_API_PORT", "4294967297", SETTINGS_OK, 0, kNoService},
    {"BRASSWICK_WEB_API_PORT", "70000", SETTINGS_OK, 0, kNoService},
    {"BRASSWICK_WEB_VNC_PORT", "-1", SETTINGS_OK, 0, kNoStream},
    {"BRASSWICK_WEB_VNC_PORT", "0", SETTINGS_OK, 0, nullptr},
    {"BRASSWICK_WEB_VNC_PORT", "65535", SETTINGS_OK, 65535, nullptr},
    {"BRASSWICK_WEB_VNC_PORT", "65536", SETTINGS_OK, 0, kNoStream},
    {"BRASSWICK_WEB_VNC_PORT", "4294967297", SETTINGS_OK, 0, kNoStream},
    {"BRASSWICK_SAFE_MODE_DELAY", "-0.5", SETTINGS_ERR_BAD_VALUE, -77, kDefaultDelay},
    {"BRASSWICK_SAFE_MODE_DELAY", "0", SETTINGS_OK, 0, nullptr},
    {"BRASSWICK_SAFE_MODE_DELAY", "4294967296.0", SETTINGS_OK, 4294967296.0, nullptr},
    // One past the bound rounds to it in single precision.
    {"BRASSWICK_SAFE_MODE_DELAY", "4294967297", SETTINGS_ERR_BAD_VALUE, -77, kDefaultDelay},
    {"BRASSWICK_SAFE_MODE_DELAY", "4294967296.5", SETTINGS_ERR_BAD_VALUE, -77, kDefaultDelay},
    {"BRASSWICK_SAFE_MODE_DELAY", "5e9", SETTINGS_ERR_BAD_VALUE, -77, kDefaultDelay},
    {"BRASSWICK_SAFE_MODE_DELAY", "nan", SETTINGS_ERR_BAD_VALUE, -77, kDefaultDelay},
    {"BRASSWICK_SAFE_MODE_DELAY", "inf", SETTINGS_ERR_BAD_VALUE, -77, kDefaultDelay},
};

TEST_F(SettingsTest, NumericSettingsKeepTheirBounds) {
    for (const bounded_case_t &c : bounded_cases) {
        file_text = std::string(c.key) + " = " + c.value + "\n";
        // The delay is the one float setting in the table. Just one getter runs per row, and the
        // variable of the other is not compared.
        bool is_float = strcmp(c.key, "BRASSWICK_SAFE_MODE_DELAY") == 0;
        int32_t int_value = -77;
        ql_float_t float_value = -77;
        fflush(stdout);
        testing::internal::CaptureStdout();
        settings_err_t result = is_float ? settings_get_float(c.key, &float_value) : settings_get_int(c.key, &int_value);
        fflush(stdout);
        std::string printed = testing::internal::GetCapturedStdout();
        std::string what = std::string(c.key) + " = " + c.value;
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(is_float ? (double)float_value : (double)int_value, c.expected) << what;
        // For a stack size of 0 the whole expected line is 'BRASSWICK_PYSTACK_SIZE' is out of
        // range (1024 to 2147483647): the default size is used. A row without an ending must print
        // nothing.
        EXPECT_EQ(printed, c.instead == nullptr ? "" : "'" + std::string(c.key) + "' is out of range " + c.instead + "\n")
            << what;
    }
}

// Sixteen digits do not fit the buffer the integer getter reads into, which is a different error
// from a number that fits but is too large: the eleven digits of 99999999999 answer
// SETTINGS_ERR_BAD_VALUE.
TEST_F(SettingsTest, ValueTooLongForTheBufferIsAnInternalError) {
    int32_t value = 5;
    std::string printed;
    EXPECT_EQ(typed(settings_get_int, "KEY = 1234567890123456\n", &value, &printed), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(printed, "An error occurred while retrieving 'KEY':\r\nInternal error\n");
}

TEST_F(SettingsTest, BadEscapeWarnsInvalidUnicode) {
    // Filled beforehand, to show that a failed string lookup leaves the caller's buffer alone. The
    // escape in the file is one past U+10FFFF, the last code point.
    char buf[16] = "kept";
    file_text = "KEY = \"\\U00110000\"\n";
    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_get_str("KEY", buf, sizeof(buf)), SETTINGS_ERR_UNICODE);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "An error occurred while retrieving 'KEY':\r\nInvalid unicode escape\n");
    EXPECT_STREQ(buf, "kept");
}

TEST_F(SettingsTest, MissingFileOrKeyIsSilent) {
    int32_t value = 3;
    std::string printed;
    EXPECT_EQ(typed(settings_get_int, "OTHER = 1\n", &value, &printed), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(printed, "");
    // The text given next does contain KEY, so only the refused open can explain the result, and
    // it has its own error code. Neither case may warn, since leaving a setting out is normal.
    file_exists = false;
    EXPECT_EQ(typed(settings_get_int, "KEY = 1\n", &value, &printed), SETTINGS_ERR_OPEN);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(value, 3);
}

TEST_F(SettingsTest, BooleansFloatsAndStrings) {
    bool flag = false;
    std::string printed;
    EXPECT_EQ(typed(settings_get_bool, "KEY = true\n", &flag, &printed), SETTINGS_OK);
    EXPECT_TRUE(flag);
    // The words are case-sensitive: Python's own spelling True is refused.
    EXPECT_EQ(typed(settings_get_bool, "KEY = True\n", &flag, &printed), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(printed, kInvalidFormat);

    // Underscores may stand only between digits, so 1__0 fails. A leading zero is refused before
    // further digits, as with integers, but .5 needs no zero at all. The expected 0 in an error
    // row is a filler.
    struct {
        const char *value;
        settings_err_t result;
        float expected;
    } floats[] = {{"2.5", SETTINGS_OK, 2.5f}, {"-1", SETTINGS_OK, -1.0f}, {"0", SETTINGS_OK, 0.0f},
                  {"1e3", SETTINGS_OK, 1000.0f}, {".5", SETTINGS_OK, 0.5f}, {"1_000.5", SETTINGS_OK, 1000.5f},
                  {"1__0", SETTINGS_ERR_BAD_VALUE, 0}, {"-inf", SETTINGS_OK, -INFINITY},
                  {"01.5", SETTINGS_ERR_BAD_VALUE, 0}, {"1.5x", SETTINGS_ERR_BAD_VALUE, 0},
                  {"\"1.5\"", SETTINGS_ERR_BAD_VALUE, 0}, {".", SETTINGS_ERR_BAD_VALUE, 0}};
    for (const auto &c : floats) {
        // No row expects 42, so it marks a value the getter left untouched.
        ql_float_t value = 42.0f;
        EXPECT_EQ(typed(settings_get_float, std::string("KEY = ") + c.value + "\n", &value, &printed), c.result)
            << c.value;
        EXPECT_EQ(value, c.result == SETTINGS_OK ? c.expected : 42.0f) << c.value;
    }
    // NaN is unequal to itself and could not pass the table's EXPECT_EQ, so it is checked apart. A
    // key without bounds accepts it, whereas the bounded delay setting refuses it.
    ql_float_t nan_value = 0;
    EXPECT_EQ(typed(settings_get_float, "KEY = nan\n", &nan_value, &printed), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(nan_value));

    char buf[8];
    file_text = "KEY = \"hello\"\n";
    EXPECT_EQ(settings_get_str("KEY", buf, sizeof(buf)), SETTINGS_OK);
    EXPECT_STREQ(buf, "hello");
    // The same word without quotes: the string getter insists on them and warns, although the raw
    // lookup would take the value.
    file_text = "KEY = hello\n";
    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_get_str("KEY", buf, sizeof(buf)), SETTINGS_ERR_BAD_VALUE) << "a bare value is no string";
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kInvalidFormat);
}

// With no type asked for, the text picks it: quotes make a str, true and false a bool, digits an
// int, and a point or exponent a float. Comparing the repr tells the kinds apart, as 's' keeps its
// quotes and 1e3 prints as 1000.0. The integer may exceed 32 bits here, unlike in
// settings_get_int.
TEST_F(SettingsTest, ObjectsTakeTheValuesOwnKind) {
    struct {
        const char *text;
        std::string printed;
    } cases[] = {{"KEY = \"s\"\n", "'s'"}, {"KEY = false\n", "False"}, {"KEY = -12\n", "-12"},
                 {"KEY = 99999999999\n", "99999999999"}, {"KEY = 2.5\n", "2.5"}, {"KEY = 1e3\n", "1000.0"}};
    for (const auto &c : cases) {
        file_text = c.text;
        ql_obj_t value = QL_OBJ_NULL;
        ASSERT_EQ(settings_get_obj("KEY", &value), SETTINGS_OK) << c.text;
        EXPECT_EQ(print_to_string(value, PRINT_REPR), c.printed) << c.text;
    }
    file_text = "KEY = what\n";
    ql_obj_t value = QL_OBJ_NULL;
    // A bare word that is neither a boolean nor a number has no kind to fall back on.
    EXPECT_EQ(settings_get_obj("KEY", &value), SETTINGS_ERR_BAD_VALUE);
}

TEST_F(SettingsTest, GrowableBufferTakesLongValues) {
    std::string long_value(300, 'x');
    file_text = "KEY = \"" + long_value + "\"\n";
    vstr_t vstr;
    // Starts at 8 bytes, so the 300 characters fit only if the lookup grows the buffer.
    vstr_init(&vstr, 8);
    bool quoted = false;
    EXPECT_EQ(settings_get_vstr("KEY", &vstr, &quoted), SETTINGS_OK);
    // Compared by length, which also catches a terminator counted into the value.
    EXPECT_EQ(std::string(vstr.buf, vstr.len), long_value);
    EXPECT_TRUE(quoted);
    vstr_clear(&vstr);
}

} // namespace

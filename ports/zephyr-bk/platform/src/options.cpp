// The command-line option registry and its parser (see nsi.h for the rules).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "platform/src/kernel_private.h"

namespace {

constexpr size_t kMaxOptions = 128;
// Holds pointers into the callers' tables, not copies, so a registered table must stay in place as
// long as options are parsed or listed.
const nsi_option *options[kMaxOptions];
size_t option_count;

bool parse_bool(const char *text, bool *value) {
    if (strcasecmp(text, "true") == 0 || strcmp(text, "1") == 0) {
        *value = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0 || strcmp(text, "0") == 0) {
        *value = false;
        return true;
    }
    return false;
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "010" gives 8. The whole text
// must be a number that fits T: 2147483648 is refused for an int32_t although strtoll reads it
// without error.
template <typename T>
bool parse_signed(const char *text, T *value) {
    char *end;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number fail.
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (*text == '\0' || *end != '\0' || errno != 0 || v < (long long)std::numeric_limits<T>::min() ||
        v > (long long)std::numeric_limits<T>::max()) {
        return false;
    }
    *value = (T)v;
    return true;
}

template <typename T>
bool parse_unsigned(const char *text, T *value) {
    char *end;
    errno = 0;
    // strtoull accepts a minus sign and negates the result, so "-1" would turn into the largest
    // value instead of an error.
    if (*text == '-') {
        return false;
    }
    unsigned long long v = strtoull(text, &end, 0);
    if (*text == '\0' || *end != '\0' || errno != 0 || v > (unsigned long long)std::numeric_limits<T>::max()) {
        return false;
    }
    *value = (T)v;
    return true;
}

// Stores a parsed value when parsing succeeded and there is a destination.
template <typename T>
bool store(bool parsed, T value, void *dest) {
    // A null destination still counts as success, which lets an option act through call_when_found
    // alone.
    if (parsed && dest != nullptr) {
        *static_cast<T *>(dest) = value;
    }
    return parsed;
}

// Text that is empty, has trailing characters or is out of range, such as "1e999", is refused. The
// value is written even then, so the caller must look at the result first.
bool parse_double(const char *text, double *value) {
    char *end;
    errno = 0;
    *value = strtod(text, &end);
    return *text != '\0' && *end == '\0' && errno == 0;
}

// Converts by the option's type and returns false for text that does not parse. A string option
// stores the pointer itself, so its destination points into the argument text rather than at a
// copy.
bool store_value(const nsi_option *opt, char *value) {
    switch (opt->type) {
    case NSI_OPT_SWITCH:
        return store(true, true, opt->dest);
    case NSI_OPT_BOOL: {
        bool v = false;
        bool parsed = parse_bool(value, &v);
        return store(parsed, v, opt->dest);
    }
    case NSI_OPT_INT32: {
        int32_t v = 0;
        bool parsed = parse_signed(value, &v);
        return store(parsed, v, opt->dest);
    }
    case NSI_OPT_UINT32: {
        uint32_t v = 0;
        bool parsed = parse_unsigned(value, &v);
        return store(parsed, v, opt->dest);
    }
    case NSI_OPT_INT64: {
        int64_t v = 0;
        bool parsed = parse_signed(value, &v);
        return store(parsed, v, opt->dest);
    }
    case NSI_OPT_UINT64: {
        uint64_t v = 0;
        bool parsed = parse_unsigned(value, &v);
        return store(parsed, v, opt->dest);
    }
    case NSI_OPT_DOUBLE: {
        double v = 0;
        bool parsed = parse_double(value, &v);
        return store(parsed, v, opt->dest);
    }
    case NSI_OPT_STRING:
        return store(true, value, opt->dest);
    }
    return false;
}

// Gives each destination a value that stands for "not given": the type's maximum for integers, NaN
// for doubles, null for strings and false for booleans. An integer option set to that maximum
// looks the same as one left out. With keep_default the variable keeps what it already holds.
void set_default(const nsi_option *opt) {
    void *dest = opt->dest;
    if (dest == nullptr || opt->keep_default) {
        return;
    }
    switch (opt->type) {
    case NSI_OPT_SWITCH:
    case NSI_OPT_BOOL:
        *static_cast<bool *>(dest) = false;
        break;
    case NSI_OPT_INT32:
        *static_cast<int32_t *>(dest) = INT32_MAX;
        break;
    case NSI_OPT_UINT32:
        *static_cast<uint32_t *>(dest) = UINT32_MAX;
        break;
    case NSI_OPT_INT64:
        *static_cast<int64_t *>(dest) = INT64_MAX;
        break;
    case NSI_OPT_UINT64:
        *static_cast<uint64_t *>(dest) = UINT64_MAX;
        break;
    case NSI_OPT_DOUBLE:
        *static_cast<double *>(dest) = NAN;
        break;
    case NSI_OPT_STRING:
        *static_cast<char **>(dest) = nullptr;
        break;
    }
}

const char *type_hint(nsi_opt_type type) {
    switch (type) {
    case NSI_OPT_BOOL:
        return "true|false";
    case NSI_OPT_INT32:
    case NSI_OPT_INT64:
        return "integer";
    case NSI_OPT_UINT32:
    case NSI_OPT_UINT64:
        return "unsigned";
    case NSI_OPT_DOUBLE:
        return "number";
    default:
        return "text";
    }
}

} // namespace

void nsi_add_options(const nsi_option *table, size_t count) {
    for (size_t i = 0; i < count; i++) {
        // Entries are added one at a time, so this search also catches a name repeated within the
        // same table.
        for (size_t k = 0; k < option_count; k++) {
            if (strcmp(options[k]->name, table[i].name) == 0) {
                nsi_print_error_and_exit("option -%s is registered twice", table[i].name);
            }
        }
        if (option_count == kMaxOptions) {
            nsi_print_error_and_exit("too many command-line options");
        }
        options[option_count++] = &table[i];
    }
}

void nsi_print_help(const char *program) {
    printf("Usage: %s [options]\n\nOptions (one or two dashes; a value follows '=' or ':'):\n", program);
    printf("  %-32s %s\n", "-h, --help", "Print this help and exit");
    for (size_t i = 0; i < option_count; i++) {
        const nsi_option *opt = options[i];
        char left[96];
        if (opt->type == NSI_OPT_SWITCH) {
            snprintf(left, sizeof(left), "-%s", opt->name);
        } else {
            snprintf(left, sizeof(left), "-%s=<%s>", opt->name, opt->value_name ? opt->value_name : type_hint(opt->type));
        }
        printf("  %-32s %s\n", left, opt->help ? opt->help : "");
    }
    fflush(stdout);
}

// Sets the defaults of all registered options, then handles the arguments from left to right, so a
// repeated option ends with its last value. Options must be registered before this call to be
// recognised. A bad argument prints a warning and ends the process with status 1.
void nsi_parse_options(int argc, char *argv[]) {
    for (size_t i = 0; i < option_count; i++) {
        set_default(options[i]);
    }
    for (int a = 1; a < argc; a++) {
        char *arg = argv[a];
        int offset = 0;
        // At most two dashes are skipped; a third stays in the body and counts as part of the
        // name.
        while (offset < 2 && arg[offset] == '-') {
            offset++;
        }
        const char *body = arg + offset;
        if (offset == 0 || *body == '\0') {
            nsi_print_warning("%s: unexpected argument '%s' (see --help)\n", argv[0], arg);
            exit(1);
        }
        if (strcmp(body, "h") == 0 || strcmp(body, "help") == 0) {
            nsi_print_help(argv[0]);
            exit(0);
        }
        const nsi_option *found = nullptr;
        size_t name_len = 0;
        // The name must be followed by the end of the text, '=' or ':', so an option named "log"
        // would not match "-log_file=x", where the next character is '_'.
        for (size_t i = 0; i < option_count; i++) {
            size_t len = strlen(options[i]->name);
            if (strncmp(body, options[i]->name, len) == 0 &&
                (body[len] == '\0' || body[len] == '=' || body[len] == ':')) {
                found = options[i];
                name_len = len;
                break;
            }
        }
        if (found == nullptr) {
            nsi_print_warning("%s: unknown option '%s' (see --help)\n", argv[0], arg);
            exit(1);
        }
        // For "--log_file=a.txt" the offset is 2 and the name has 8 characters, so this is 10, the
        // '='; the increment below moves it to 11, where the value starts. The separator alone
        // counts as a value: "-log_file=" stores an empty string, while a number option refuses
        // the empty text.
        int value_offset = offset + (int)name_len;
        bool has_value = arg[value_offset] != '\0';
        if (found->type == NSI_OPT_SWITCH && has_value) {
            nsi_print_warning("%s: option -%s takes no value ('%s')\n", argv[0], found->name, arg);
            exit(1);
        }
        // A boolean given alone is true (-i2s_earless as -i2s_earless=true).
        bool bare_bool = found->type == NSI_OPT_BOOL && !has_value;
        if (found->type != NSI_OPT_SWITCH && !bare_bool) {
            if (!has_value) {
                nsi_print_warning("%s: option -%s needs a value: -%s=<%s>\n", argv[0], found->name, found->name,
                                  found->value_name ? found->value_name : type_hint(found->type));
                exit(1);
            }
            value_offset++;
        }
        // The literal "true" is passed only for a boolean, which is parsed and not kept, so
        // nothing writes through the cast pointer.
        if (!store_value(found, bare_bool ? const_cast<char *>("true") : arg + value_offset)) {
            nsi_print_warning("%s: invalid value '%s' for option -%s (%s expected)\n", argv[0], arg + value_offset,
                              found->name, type_hint(found->type));
            exit(1);
        }
        // Runs after the value is stored, so the callback can already read the destination. It
        // gets the whole argument and the offset of the value, which is the terminating null for a
        // switch or a boolean given alone.
        if (found->call_when_found) {
            found->call_when_found(arg, value_offset);
        }
    }
}

// Lexers over files.  Apart from the lexer itself so that programs without a
// filesystem (the front end's tests and fuzz target) can link the lexer.
#include "py/lexer.h"
#include "py/port.h"

ql_lexer_t *ql_lexer_new_from_file(qstr filename) {
    ql_reader_t reader;
    ql_reader_new_file(&reader, filename);
    return ql_lexer_new(filename, reader);
}

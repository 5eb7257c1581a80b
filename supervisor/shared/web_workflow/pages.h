// The built-in web pages: gzip streams made at build time from the files in
// pages/ (pages.txt names each route, file and content type) and sent as
// they are with "Content-Encoding: gzip".
#pragma once
#include <cstddef>
#include <cstdint>

struct web_page_t {
    const char *route;
    const uint8_t *data;
    uint32_t length;
    const char *content_type;
};

extern const web_page_t web_pages[];
extern const size_t web_pages_count;

// The page served at exactly this route, or null.
const web_page_t *web_page_find(const char *route);

/* The request's size and its fields' offsets, in the order they are declared. */
#ifndef PENMARK_TESTS_REQUEST_LAYOUT_H
#define PENMARK_TESTS_REQUEST_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REQUEST_FIELDS 9

typedef struct RequestLayout {
    size_t size;
    size_t offsets[REQUEST_FIELDS];
} RequestLayout;

RequestLayout RequestLayoutSeenFromC(void);

#ifdef __cplusplus
}
#endif

#endif

// EULER3D_ASAN is defined where the tests are built with the address sanitizer, which makes each
// run of the program slower and its address space larger.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define EULER3D_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EULER3D_ASAN 1
#endif
#endif

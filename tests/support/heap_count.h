// Heap-call counters for a test binary linked with --wrap for malloc, calloc,
// realloc and operator new (tests/CMakeLists.txt links every test_*_alloc
// binary so). Each such call made by code linked into the executable adds one
// to g_allocs while g_counting is set; shared libraries (the GL driver, SDL)
// call the real functions and are not counted. Include this in exactly one
// source file of the binary: it defines the wrappers.
#pragma once
#include <cstddef>

static bool g_counting = true;
static long g_allocs = 0;

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t k);
void *__real_realloc(void *p, size_t n);
void *__real__Znwm(size_t n);
void *__real__Znam(size_t n);
void *__wrap_malloc(size_t n) {
    g_allocs += g_counting;
    return __real_malloc(n);
}
void *__wrap_calloc(size_t n, size_t k) {
    g_allocs += g_counting;
    return __real_calloc(n, k);
}
void *__wrap_realloc(void *p, size_t n) {
    g_allocs += g_counting;
    return __real_realloc(p, n);
}
void *__wrap__Znwm(size_t n) {
    g_allocs += g_counting;
    return __real__Znwm(n);
}
void *__wrap__Znam(size_t n) {
    g_allocs += g_counting;
    return __real__Znam(n);
}
}

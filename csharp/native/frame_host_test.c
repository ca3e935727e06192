/* A small host of the call frame in C, for the platforms where the C# host
 * cannot run here (Windows x64 under Wine, aarch64 Linux under qemu) and on
 * this machine: it loads the frame and the library by path, hands the frame
 * a handful of host services, initialises the library through the frame and
 * runs, on two threads, a call that succeeds, one the library fails and one
 * a host service refuses, then a succeeding call again.
 *
 *   frame_host_test FRAME LIBRARY
 *
 * Prints one line per check and "N passed, M failed"; exits 1 on a failure.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <layerblend/layerblend.h>

#include "call_frame.h"
#include "call_forms.g.h"
#include "stub_host.h"

#if defined(_WIN32)
#include <windows.h>
static void* OpenLibrary(const char* path) { return (void*)LoadLibraryA(path); }
static void* Symbol(void* library, const char* name) { return (void*)GetProcAddress((HMODULE)library, name); }
#else
#include <dlfcn.h>
#include <pthread.h>
static void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW); }
static void* Symbol(void* library, const char* name) { return dlsym(library, name); }
#endif

typedef int32_t (*SetServicesFn)(void* const*, void*, LbhAbortRecorder);
typedef void* (*ServiceFn)(int32_t);
typedef void* (*ResolverFn)(void);
typedef void (*MarkRaisedFn)(void);
typedef int32_t (*CallFn)(LbhCall*);

static SetServicesFn setServices;
static ServiceFn service;
static ResolverFn resolver;
static MarkRaisedFn markRaised;
static CallFn call;
static LayerblendApi api;

/* What the abort recorder saw last on this thread. */
static _Thread_local char tType[128];
static _Thread_local char tMessage[512];

static void Record(const char* type, const char* message) {
    snprintf(tType, sizeof tType, "%s", type);
    snprintf(tMessage, sizeof tMessage, "%s", message);
}

/* The host's services: the stub's, and a read check that refuses. */
static void CheckRead(void* handle) {
    (void)handle;
    markRaised();
}

static void* Resolve(const char* name) {
    int i = StubServiceIndex(name);
    return i < 0 ? NULL : service(i);
}

static int passed, failed;
static void Check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (ok) ++passed;
    else ++failed;
}

static LbhCall Record4(void* entry, int32_t form, void* a0, void* a1, void* a2, void* a3) {
    LbhCall c;
    memset(&c, 0, sizeof c);
    c.entry = entry;
    c.form = form;
    c.args[0].p = a0;
    c.args[1].p = a1;
    c.args[2].p = a2;
    c.args[3].p = a3;
    return c;
}

static int Calls(const char* thread) {
    char what[1024];
    int before = failed;

    /* Succeeds: an opaque red 2 x 2 layer under a blue pixel at (1, 1). */
    Pixel32 red[4], blue = {0, 0, 255, 255};
    for (int i = 0; i < 4; ++i) red[i] = (Pixel32){255, 0, 0, 255};
    uint64_t addresses[2] = {(uint64_t)(uintptr_t)red, (uint64_t)(uintptr_t)&blue};
    IntRect rects[2] = {{0, 0, 2, 2}, {1, 1, 1, 1}};
    int32_t modes[2] = {0, 0};
    NativeArray pv = StubView(addresses, 2), rv = StubView(rects, 2), mv = StubView(modes, 2);
    CompositeResult result;
    memset(&result, 0, sizeof result);
    LbhCall c = Record4((void*)api.Compositing_CompositeLayers, LBH_FORM_Composite, &pv, &rv, &mv, &result);
    int32_t kind = call(&c);
    const Pixel32* canvas = (const Pixel32*)result.pixels.buffer;
    snprintf(what, sizeof what, "%s: CompositeLayers returns the canvas red, red, red, blue", thread);
    Check(kind == LBH_RETURNED && result.bounds.width == 2 && result.pixels.length == 4 && canvas != NULL &&
              canvas[0].r == 255 && canvas[2].r == 255 && canvas[3].b == 255 && canvas[3].r == 0,
          what);
    free(result.pixels.buffer);

    /* The library fails: Bounds of no rectangles. */
    NativeArray none = StubView(rects, 0);
    IntRect bounds;
    c = Record4((void*)api.RectUtils_Bounds, LBH_FORM_Bounds, &none, &bounds, NULL, NULL);
    kind = call(&c);
    snprintf(what, sizeof what, "%s: Bounds of no rectangles raises the index failure (%s: %s)", thread, tType, tMessage);
    Check(kind == LBH_LIBRARY_RAISED && strcmp(tType, "System.IndexOutOfRangeException") == 0 &&
              strcmp(tMessage, "Index 0 is out of range of '0' Length.") == 0,
          what);

    /* A host service refuses: the read check of a view whose word fails the fast test. */
    uint32_t other = 16;
    Pixel32 pixels[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    NativeArray guarded = StubView(pixels, 2);
    guarded.safety.versionCell = &other;
    c = Record4((void*)api.PixelBufferUtils_IsFullyTransparent, LBH_FORM_Transparency, &guarded, NULL, NULL, NULL);
    kind = call(&c);
    snprintf(what, sizeof what, "%s: a refusing read check ends IsFullyTransparent as the host's failure", thread);
    Check(kind == LBH_HOST_RAISED, what);

    /* And the frame is whole again afterwards. */
    NativeArray two = StubView(rects, 2);
    c = Record4((void*)api.RectUtils_Bounds, LBH_FORM_Bounds, &two, &bounds, NULL, NULL);
    kind = call(&c);
    snprintf(what, sizeof what, "%s: Bounds after the failures", thread);
    Check(kind == LBH_RETURNED && bounds.x == 0 && bounds.width == 2 && bounds.height == 2, what);

    c = Record4((void*)api.RectUtils_Bounds, 99, &two, &bounds, NULL, NULL);
    snprintf(what, sizeof what, "%s: a form outside the list is refused", thread);
    Check(call(&c) == LBH_UNKNOWN_FORM, what);
    return failed == before;
}

#if defined(_WIN32)
static DWORD WINAPI Second(LPVOID unused) {
    (void)unused;
    Calls("second thread");
    return 0;
}
static void OnSecondThread(void) {
    HANDLE t = CreateThread(NULL, 0, Second, NULL, 0, NULL);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}
#else
static void* Second(void* unused) {
    (void)unused;
    Calls("second thread");
    return NULL;
}
static void OnSecondThread(void) {
    pthread_t t;
    pthread_create(&t, NULL, Second, NULL);
    pthread_join(t, NULL);
}
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: frame_host_test FRAME LIBRARY\n");
        return 2;
    }
    void* frame = OpenLibrary(argv[1]);
    void* library = OpenLibrary(argv[2]);
    if (frame == NULL || library == NULL) {
        fprintf(stderr, "cannot load %s\n", frame == NULL ? argv[1] : argv[2]);
        return 2;
    }
    setServices = (SetServicesFn)Symbol(frame, "lbh_set_services");
    service = (ServiceFn)Symbol(frame, "lbh_service");
    resolver = (ResolverFn)Symbol(frame, "lbh_resolver");
    markRaised = (MarkRaisedFn)Symbol(frame, "lbh_mark_raised");
    call = (CallFn)Symbol(frame, "lbh_call");
    Check(setServices && service && resolver && markRaised && call, "the frame exports its five functions");
    Check(layerblend_bind(&api, Symbol, library) == 0, "the library has every entry point");
    if (failed) return 1;

    void* host[13] = {NULL, (void*)CheckRead};
    StubServices(host);
    Check(setServices(host, (void*)Resolve, Record) == 13, "the frame has thirteen services");
    LbhCall init = Record4((void*)api.initialize, LBH_FORM_Initialize, resolver(), NULL, NULL, NULL);
    Check(call(&init) == LBH_RETURNED, "burst.initialize through the frame");

    Calls("main thread");
    OnSecondThread();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

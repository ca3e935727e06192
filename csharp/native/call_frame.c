/* The call frame of the C# host: part of the host, never of the library.
 *
 * The library's abort service must not return. A managed host cannot jump
 * over its own frames, and unwinding a managed exception through native
 * frames is a promise only some runtimes keep. So the entries that may fail
 * are called here, under setjmp. The abort service below copies the type
 * name and message and longjmps back to that frame. A managed service that
 * refuses never jumps itself: it records its exception, marks the thread
 * with lbh_mark_raised and returns; its native wrapper here sees the mark
 * and jumps. The binding then throws the mapped or recorded exception.
 *
 * The library keeps nothing to clean up in its frames (no destructors, no
 * locks), so leaving them by longjmp loses nothing.
 */
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LBH_EXPORT __attribute__((visibility("default")))

/* What a failed call reports. kind: 1 the library raised type and message
 * (malloc'ed copies, given back by lbh_release_failure); 2 a host service
 * refused and its exception waits on the managed side. */
typedef struct LbhFailure {
    int32_t kind;
    char* type;
    char* message;
} LbhFailure;

typedef struct Frame {
    jmp_buf jump;
    LbhFailure* failure;
    struct Frame* outer;
} Frame;

static __thread Frame* tTop;
static __thread int tRaised;

static void Jump(void) {
    Frame* frame = tTop;
    if (frame == NULL) {
        fputs("layerblend host: a failure was raised outside a guarded call\n", stderr);
        abort();
    }
    longjmp(frame->jump, 1);
}

static char* Copy(const char* text) {
    char* copy = strdup(text ? text : "");
    return copy ? copy : strdup("");
}

static void Abort(const char* type, const char* message) {
    if (tTop != NULL) {
        tTop->failure->kind = 1;
        tTop->failure->type = Copy(type);
        tTop->failure->message = Copy(message);
    }
    Jump();
}

static void CheckRaised(void) {
    if (!tRaised) return;
    tRaised = 0;
    if (tTop != NULL) tTop->failure->kind = 2;
    Jump();
}

LBH_EXPORT void lbh_mark_raised(void) { tRaised = 1; }

LBH_EXPORT void lbh_release_failure(LbhFailure* failure) {
    free(failure->type);
    free(failure->message);
    failure->type = failure->message = NULL;
}

/* The managed services, wrapped: each calls its managed counterpart, then
 * jumps if that recorded a refusal. Indexes follow the library's order of
 * services; 0 (abort) is native and 12 is never called. */
typedef void* P;
enum { kServices = 13 };
static void* gManaged[kServices];
static void* gResolver;

#define MANAGED(i, type) ((type)gManaged[i])
static void CheckRead(P h) { MANAGED(1, void (*)(P))(h); CheckRaised(); }
static uint32_t IsDefaultValue(P h) { uint32_t r = MANAGED(2, uint32_t (*)(P))(h); CheckRaised(); return r; }
static void FreeTracked(P block, int32_t allocator) { MANAGED(3, void (*)(P, int32_t))(block, allocator); CheckRaised(); }
static P MallocTracked(int64_t size, int32_t alignment, int32_t allocator, int32_t options) {
    P r = MANAGED(4, P (*)(int64_t, int32_t, int32_t, int32_t))(size, alignment, allocator, options);
    CheckRaised();
    return r;
}
static uint32_t IsExecutingJob(void) { uint32_t r = MANAGED(5, uint32_t (*)(void))(); CheckRaised(); return r; }
static void CheckWrite(P h) { MANAGED(6, void (*)(P))(h); CheckRaised(); }
static void CheckDeallocate(P h) { MANAGED(7, void (*)(P))(h); CheckRaised(); }
static uint32_t IsTempMemoryHandle(P h) { uint32_t r = MANAGED(8, uint32_t (*)(P))(h); CheckRaised(); return r; }
static void GetTempMemoryHandle(P h) { MANAGED(9, void (*)(P))(h); CheckRaised(); }
static void Release(P h) { MANAGED(10, void (*)(P))(h); CheckRaised(); }
static void Create(P h) { MANAGED(11, void (*)(P))(h); CheckRaised(); }
static void SetNestedContainer(void) { MANAGED(12, void (*)(void))(); CheckRaised(); }
static P Resolve(const char* name) { P r = ((P (*)(const char*))gResolver)(name); CheckRaised(); return r; }

static void* const kWrappers[kServices] = {
    (void*)Abort, (void*)CheckRead, (void*)IsDefaultValue, (void*)FreeTracked, (void*)MallocTracked,
    (void*)IsExecutingJob, (void*)CheckWrite, (void*)CheckDeallocate, (void*)IsTempMemoryHandle,
    (void*)GetTempMemoryHandle, (void*)Release, (void*)Create, (void*)SetNestedContainer,
};

/* Registers the managed services and resolver; answers how many services
 * there are, so that the binding can check it agrees. */
LBH_EXPORT int32_t lbh_set_services(void* const* managed, void* resolver) {
    for (int i = 1; i < kServices; ++i) gManaged[i] = managed[i];
    gResolver = resolver;
    return kServices;
}

LBH_EXPORT void* lbh_service(int32_t index) { return index >= 0 && index < kServices ? kWrappers[index] : NULL; }
LBH_EXPORT void* lbh_resolver(void) { return (void*)Resolve; }

/* The calls that may fail, one per argument form. */
enum { kInitialize, kBounds, kTransparency, kFlip, kScaleAlpha, kComposite };

typedef struct LbhCall {
    void* entry;
    void* args[4];
    int32_t length;
    float value;
    uint32_t answer;
} LbhCall;

/* Answers 0 when the entry returned, else the failure's kind. */
LBH_EXPORT int32_t lbh_call(int32_t form, LbhCall* call, LbhFailure* failure) {
    Frame frame;
    failure->kind = 0;
    failure->type = failure->message = NULL;
    frame.failure = failure;
    frame.outer = tTop;
    tRaised = 0;
    tTop = &frame;
    if (setjmp(frame.jump) != 0) {
        tTop = frame.outer;
        return failure->kind;
    }
    P* a = call->args;
    switch (form) {
        case kInitialize: ((void (*)(P))call->entry)(a[0]); break;
        case kBounds: ((void (*)(P, P))call->entry)(a[0], a[1]); break;
        case kTransparency: call->answer = ((uint8_t (*)(P))call->entry)(a[0]); break;
        case kFlip: ((void (*)(P, int32_t, P))call->entry)(a[0], call->length, a[1]); break;
        case kScaleAlpha: ((void (*)(P, float))call->entry)(a[0], call->value); break;
        case kComposite: ((void (*)(P, P, P, P))call->entry)(a[0], a[1], a[2], a[3]); break;
        default: tTop = frame.outer; return -1;
    }
    tTop = frame.outer;
    return 0;
}

/* The call frame of the C# host: part of the host, never of the library.
 *
 * The library's abort service must not return. A managed host cannot jump
 * over its own frames, and unwinding a managed exception through native
 * frames is a promise only some runtimes keep. So the entries that may fail
 * are called here, under a saved jump buffer (frame_jump.h). The abort
 * service below hands type name and message to the host's recorder and
 * jumps back to that frame. A managed service that refuses never jumps
 * itself: it records its exception, marks the thread with lbh_mark_raised
 * and returns; its native wrapper here sees the mark and jumps. lbh_call
 * then answers how the call ended, and the binding throws.
 *
 * The library keeps nothing to clean up in its frames (no destructors, no
 * locks), so leaving them by a jump loses nothing. The frame needs no C
 * library: on Windows it is linked without one, like the library itself.
 */
#include "call_frame.h"

#include <layerblend/layerblend.h>

#include "frame_jump.h"

#if defined(_WIN32)
#define LBH_THREAD_LOCAL __declspec(thread)
#else
#define LBH_THREAD_LOCAL __thread
#endif

typedef struct Frame {
    LbhJumpBuffer jump;
    int32_t kind;
    struct Frame* outer;
} Frame;

static LBH_THREAD_LOCAL Frame* tTop;
static LBH_THREAD_LOCAL int tRaised;

/* A jump with no frame to land in would run on into freed stack: stop the
 * process instead. Only a host calling an entry that can fail outside
 * lbh_call gets here. */
static void Jump(int32_t kind) {
    Frame* frame = tTop;
    if (frame == 0) __builtin_trap();
    frame->kind = kind;
    LbhJump(&frame->jump);
}

static LbhAbortRecorder gRecorder;

static void Abort(const char* type, const char* message) {
    /* The strings may be on the library's stack, which the jump leaves: the
     * recorder copies them now. */
    if (tTop != 0 && gRecorder != 0) gRecorder(type ? type : "", message ? message : "");
    Jump(LBH_LIBRARY_RAISED);
}

static void CheckRaised(void) {
    if (!tRaised) return;
    tRaised = 0;
    Jump(LBH_HOST_RAISED);
}

LBH_EXPORT void lbh_mark_raised(void) { tRaised = 1; }

/* The host's services, wrapped: each calls its registered counterpart, then
 * jumps if that marked a refusal. Indexes follow the library's order of
 * services; 0 (abort) is the frame's own. */
typedef void* P;
enum { kServices = 13 };
static void* gHost[kServices];
static void* gResolver;

#define HOST(i, type) ((type)gHost[i])
static void CheckRead(P h) { HOST(1, void (*)(P))(h); CheckRaised(); }
static uint32_t IsDefaultValue(P h) { uint32_t r = HOST(2, uint32_t (*)(P))(h); CheckRaised(); return r; }
static void FreeTracked(P block, int32_t allocator) { HOST(3, void (*)(P, int32_t))(block, allocator); CheckRaised(); }
static P MallocTracked(int64_t size, int32_t alignment, int32_t allocator, int32_t options) {
    P r = HOST(4, P (*)(int64_t, int32_t, int32_t, int32_t))(size, alignment, allocator, options);
    CheckRaised();
    return r;
}
static uint32_t IsExecutingJob(void) { uint32_t r = HOST(5, uint32_t (*)(void))(); CheckRaised(); return r; }
static void CheckWrite(P h) { HOST(6, void (*)(P))(h); CheckRaised(); }
static void CheckDeallocate(P h) { HOST(7, void (*)(P))(h); CheckRaised(); }
static uint32_t IsTempMemoryHandle(P h) { uint32_t r = HOST(8, uint32_t (*)(P))(h); CheckRaised(); return r; }
static void GetTempMemoryHandle(P h) { HOST(9, void (*)(P))(h); CheckRaised(); }
static void Release(P h) { HOST(10, void (*)(P))(h); CheckRaised(); }
static void Create(P h) { HOST(11, void (*)(P))(h); CheckRaised(); }
static void SetNestedContainer(void) { HOST(12, void (*)(void))(); CheckRaised(); }
static P Resolve(const char* name) { P r = ((P (*)(const char*))gResolver)(name); CheckRaised(); return r; }

static void* const kWrappers[kServices] = {
    (void*)Abort, (void*)CheckRead, (void*)IsDefaultValue, (void*)FreeTracked, (void*)MallocTracked,
    (void*)IsExecutingJob, (void*)CheckWrite, (void*)CheckDeallocate, (void*)IsTempMemoryHandle,
    (void*)GetTempMemoryHandle, (void*)Release, (void*)Create, (void*)SetNestedContainer,
};

LBH_EXPORT int32_t lbh_set_services(void* const* host, void* resolver, LbhAbortRecorder recorder) {
    for (int i = 1; i < kServices; ++i) gHost[i] = host[i];
    gResolver = resolver;
    gRecorder = recorder;
    return kServices;
}

LBH_EXPORT void* lbh_service(int32_t index) { return index >= 0 && index < kServices ? kWrappers[index] : 0; }
LBH_EXPORT void* lbh_resolver(void) { return (void*)Resolve; }

/* CallByForm, the call of an entry by its argument form, generated from the
 * form list of exports.h. */
#include "call_forms.g.h"

LBH_EXPORT int32_t lbh_call(LbhCall* call) {
    Frame frame;
    frame.kind = LBH_RETURNED;
    frame.outer = tTop;
    tRaised = 0;
    tTop = &frame;
    if (LBH_SAVE(frame.jump) != 0) {
        /* Jumped back: frame.kind was written through tTop, in memory. */
        tTop = frame.outer;
        return ((volatile Frame*)&frame)->kind;
    }
    const int known = CallByForm(call);
    tTop = frame.outer;
    return known == 0 ? LBH_RETURNED : LBH_UNKNOWN_FORM;
}

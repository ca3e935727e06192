/* The call frame of the C# host: its interface, for the binding (which
 * declares the same records in Native/CallFrame.cs) and the frame's own
 * test host. Part of the host, never of the library.
 *
 * A guarded call runs one entry of the library, described by a call record,
 * under a frame it can leave at any depth: the library's abort service, and
 * the native wrapper of every managed service that refused, jump back to the
 * frame, and lbh_call returns how the call ended.
 */
#ifndef LAYERBLEND_CALL_FRAME_H
#define LAYERBLEND_CALL_FRAME_H

#include <stdint.h>

#if defined(_WIN32)
#define LBH_EXPORT __declspec(dllexport)
#else
#define LBH_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One argument or answer of an entry, in the field its C type selects. */
typedef union LbhSlot {
    void* p;
    int32_t i;
    uint32_t u;
    float f;
    uint64_t bits;
} LbhSlot;

/* One call: the entry's address, its argument form (the order of the form
 * list in exports.h), its arguments in order, and its answer. */
typedef struct LbhCall {
    void* entry;
    int32_t form;
    int32_t reserved;
    LbhSlot args[4];
    LbhSlot answer;
} LbhCall;

/* How a guarded call ended. */
enum {
    LBH_RETURNED = 0,
    LBH_LIBRARY_RAISED = 1, /* the abort service ran; its type and message went to the recorder */
    LBH_HOST_RAISED = 2,    /* a service marked a refusal with lbh_mark_raised */
    LBH_UNKNOWN_FORM = -1,
};

/* Receives the type name and message of the library's abort before the
 * frame jumps; the strings live only until then. */
typedef void (*LbhAbortRecorder)(const char* type, const char* message);

/* Registers the host's own services (the library's order of services; slot
 * 0, the abort, is the frame's and not read), its resolver and the abort
 * recorder. Answers the number of services, for the caller to check. */
LBH_EXPORT int32_t lbh_set_services(void* const* managed, void* resolver, LbhAbortRecorder recorder);

/* The service the library is to be given for slot index: the frame's wrapper
 * of the registered one. Null outside 0 to 12. */
LBH_EXPORT void* lbh_service(int32_t index);

/* The resolver to hand to burst.initialize: the registered one, wrapped. */
LBH_EXPORT void* lbh_resolver(void);

/* Called by a service that refuses, instead of raising: the service then
 * returns, and its wrapper jumps to the frame. */
LBH_EXPORT void lbh_mark_raised(void);

/* Runs the call under a frame of its own and answers how it ended. */
LBH_EXPORT int32_t lbh_call(LbhCall* call);

#ifdef __cplusplus
}
#endif

#endif

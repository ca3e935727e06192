// Calls into a library whose frames the host's unwinder cannot walk, and the
// route by which a host exception still gets back across them.
//
// A Windows DLL's unwind records mean nothing to the Linux unwinder, so a C++
// exception thrown by a host service the DLL called would end the process
// when it reached the DLL's frames. Instead:
//   - every call into the library goes through Enter, which setjmps a frame
//     of its own and makes it the calling thread's innermost one;
//   - every host function the library calls goes through Serve, which runs
//     it inside try/catch, keeps whatever it threw and longjmps to the
//     innermost frame;
//   - Enter then rethrows the kept exception to its own caller.
// Only the library's frames are skipped. That is sound for a library built
// without exceptions whose unwind records name no handler: its frames hold
// nothing to clean up. A service that calls back into the library nests a
// second frame, which is the innermost one until that inner call is over.
#pragma once

#include <csetjmp>
#include <exception>
#include <type_traits>

namespace hostsim::ForeignCalls {

struct Frame {
    std::jmp_buf jump;
    std::exception_ptr error;
    Frame* outer = nullptr;
};

// The calling thread's innermost frame, or null outside every call.
Frame*& Innermost();
// Ends the process with a message: a service ran with no call into the
// library on its thread to return to.
[[noreturn]] void NoFrame();

template <class R, class... A>
R Enter(R (*function)(A...), A... args) {
    Frame frame;
    frame.outer = Innermost();
    if (setjmp(frame.jump) == 0) {
        Innermost() = &frame;
        if constexpr (std::is_void_v<R>) {
            function(args...);
            Innermost() = frame.outer;
            return;
        } else {
            R result = function(args...);
            Innermost() = frame.outer;
            return result;
        }
    }
    Innermost() = frame.outer;
    std::rethrow_exception(frame.error);
}

template <class R, class... A>
R Serve(R (*service)(A...), A... args) {
    Frame* frame = Innermost();
    if (!frame) NoFrame();
    try {
        return service(args...);
    } catch (...) {
        frame->error = std::current_exception();
    }
    // Outside the handler: the exception is held by frame->error alone, and
    // nothing in this frame needs destroying.
    std::longjmp(frame->jump, 1);
}

}  // namespace hostsim::ForeignCalls

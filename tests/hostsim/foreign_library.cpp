// Stands in for a library whose frames the host's unwinder cannot walk: it
// is compiled without exceptions and without unwind tables, so a C++
// exception thrown by a host function it calls ends the process unless
// ForeignCalls carries it back across.
extern "C" int ForeignSumOfTwo(int (*service)(int), int x) {
    const int first = service(x);
    return first + service(x + 1);
}

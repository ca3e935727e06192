using System;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>The argument forms that the call frame knows; the numbers match call_frame.c.</summary>
    internal enum GuardedForm
    {
        Initialize = 0,
        Bounds = 1,
        Transparency = 2,
        Flip = 3,
        ScaleAlpha = 4,
        Composite = 5,
    }

    /// <summary>One guarded call: the entry, its arguments and its answer (call_frame.c's LbhCall).</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct FrameCall
    {
        public IntPtr Entry;
        public IntPtr Arg0, Arg1, Arg2, Arg3;
        public int Length;
        public float Value;
        public uint Answer;
    }

    /// <summary>What a guarded call reports when it fails (call_frame.c's LbhFailure).</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal struct FrameFailure
    {
        public int Kind;
        public IntPtr Type;
        public IntPtr Message;
    }

    /// <summary>
    /// The host-side helper that calls an entry under setjmp and turns the library's abort, or a
    /// managed service's recorded refusal, into a return. See call_frame.c.
    /// </summary>
    internal static unsafe class CallFrame
    {
        internal const string Library = "liblayerblend_callframe.so";

        internal const int LibraryRaised = 1;
        internal const int HostRaised = 2;

        [DllImport(Library, EntryPoint = "lbh_call")]
        internal static extern int Call(GuardedForm form, FrameCall* call, FrameFailure* failure);

        [DllImport(Library, EntryPoint = "lbh_release_failure")]
        internal static extern void ReleaseFailure(FrameFailure* failure);

        [DllImport(Library, EntryPoint = "lbh_mark_raised")]
        internal static extern void MarkRaised();

        [DllImport(Library, EntryPoint = "lbh_set_services")]
        internal static extern int SetServices(IntPtr* managed, IntPtr resolver);

        [DllImport(Library, EntryPoint = "lbh_service")]
        internal static extern IntPtr Service(int index);

        [DllImport(Library, EntryPoint = "lbh_resolver")]
        internal static extern IntPtr Resolver();
    }
}

using System;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>One argument or answer of an entry (call_frame.h's LbhSlot).</summary>
    [StructLayout(LayoutKind.Explicit, Size = 8)]
    internal struct FrameSlot
    {
        [FieldOffset(0)] public IntPtr P;
        [FieldOffset(0)] public int I;
        [FieldOffset(0)] public uint U;
        [FieldOffset(0)] public float F;
    }

    /// <summary>One guarded call: the entry, its form, its arguments and its answer (call_frame.h's LbhCall).</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal struct FrameCall
    {
        public IntPtr Entry;
        public EntryForm Form;
        public int Reserved;
        public FrameSlot Arg0, Arg1, Arg2, Arg3;
        public FrameSlot Answer;
    }

    /// <summary>
    /// The host-side helper that calls an entry under a saved jump buffer and turns the
    /// library's abort, or a managed service's recorded refusal, into a return. See call_frame.c.
    /// </summary>
    internal static unsafe class CallFrame
    {
        /// <summary>The call frame's name without prefix or suffix, named like the library.</summary>
        internal const string Library = "layerblend_callframe";

        internal const int Returned = 0;
        internal const int LibraryRaised = 1;
        internal const int HostRaised = 2;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void AbortRecorder(IntPtr type, IntPtr message);

        [DllImport(Library, EntryPoint = "lbh_call")]
        internal static extern int Call(FrameCall* call);

        [DllImport(Library, EntryPoint = "lbh_mark_raised")]
        internal static extern void MarkRaised();

        [DllImport(Library, EntryPoint = "lbh_set_services")]
        internal static extern int SetServices(IntPtr* managed, IntPtr resolver, IntPtr recorder);

        [DllImport(Library, EntryPoint = "lbh_service")]
        internal static extern IntPtr Service(int index);

        [DllImport(Library, EntryPoint = "lbh_resolver")]
        internal static extern IntPtr Resolver();
    }
}

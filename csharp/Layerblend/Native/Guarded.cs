using System;
using System.Runtime.InteropServices;
using LayerblendSharp.Host;

namespace LayerblendSharp.Native
{
    /// <summary>Runs an entry under the call frame and throws what it reports.</summary>
    internal static unsafe class Guarded
    {
        /// <summary>
        /// The address of an entry by its readable name, "Compositing_CompositeLayers", looked up
        /// on the first call and kept in <paramref name="cache"/> for every later one.
        /// </summary>
        internal static IntPtr Address(ref IntPtr cache, string readableName)
        {
            if (cache != IntPtr.Zero) return cache;
            int i = Array.IndexOf(Entries.ReadableNames, readableName);
            if (i < 0) throw new EntryPointNotFoundException(readableName);
            IntPtr p = NativeLoader.Symbol(Entries.ExportNames[i]);
            if (p == IntPtr.Zero) throw new EntryPointNotFoundException(Entries.ExportNames[i]);
            cache = p;
            return p;
        }

        /// <summary>An entry called without the frame, on the arguments of its call record.</summary>
        internal delegate void DirectCall(FrameCall* call);

        // The library's abort on this thread, as the frame's recorder copied it before the jump.
        [ThreadStatic] static string abortType, abortMessage;

        static readonly CallFrame.AbortRecorder Recorder = (type, message) =>
        {
            abortType = Marshal.PtrToStringAnsi(type) ?? "";
            abortMessage = Marshal.PtrToStringAnsi(message) ?? "";
        };

        /// <summary>The recorder handed to the call frame; kept alive by this class.</summary>
        internal static readonly IntPtr RecorderAddress = Marshal.GetFunctionPointerForDelegate(Recorder);

        internal static void Run(FrameCall* call)
        {
            int kind = CallFrame.Call(call);
            if (kind == CallFrame.Returned) return;
            if (kind == CallFrame.LibraryRaised)
            {
                string type = abortType ?? "", message = abortMessage ?? "";
                abortType = abortMessage = null;
                throw Failures.Map(type, message);
            }
            if (kind == CallFrame.HostRaised) Services.TakePending().Throw();
            throw new InvalidOperationException($"the call frame does not know the form {call->Form}");
        }

        /// <summary>
        /// One call of an entry that needs the host's services: initialises first if needed, gives
        /// back whatever a failing call created, and takes the route of the latest initialisation.
        /// </summary>
        internal static void Call(FrameCall* call, DirectCall direct)
        {
            LayerblendHost.EnsureInitialized();
            CallScope.Enter();
            try
            {
                if (LayerblendHost.Route == FailureRoute.ManagedUnwind) direct(call);
                else Run(call);
            }
            catch
            {
                CallScope.Reclaim();
                throw;
            }
            finally
            {
                CallScope.Exit();
            }
        }
    }
}

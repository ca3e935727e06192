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
            IntPtr p = NativeLibrary.Symbol(Entries.ExportNames[i]);
            if (p == IntPtr.Zero) throw new EntryPointNotFoundException(Entries.ExportNames[i]);
            cache = p;
            return p;
        }

        /// <summary>An entry called without the frame, on the arguments of its call record.</summary>
        internal delegate void DirectCall(FrameCall* call);

        internal static void Run(GuardedForm form, FrameCall* call)
        {
            FrameFailure failure;
            int kind = CallFrame.Call(form, call, &failure);
            if (kind == 0) return;
            if (kind == CallFrame.LibraryRaised)
            {
                string type = Marshal.PtrToStringAnsi(failure.Type) ?? "";
                string message = Marshal.PtrToStringAnsi(failure.Message) ?? "";
                CallFrame.ReleaseFailure(&failure);
                throw Failures.Map(type, message);
            }
            if (kind == CallFrame.HostRaised) Services.TakePending().Throw();
            throw new InvalidOperationException($"the call frame does not know form {form}");
        }

        /// <summary>
        /// One call of an entry that needs the host's services: initialises first if needed, gives
        /// back whatever a failing call created, and takes the route of the latest initialisation.
        /// </summary>
        internal static void Call(GuardedForm form, FrameCall* call, DirectCall direct)
        {
            LayerblendHost.EnsureInitialized();
            CallScope.Enter();
            try
            {
                if (LayerblendHost.Route == FailureRoute.ManagedUnwind) direct(call);
                else Run(form, call);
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

using System;
using System.Runtime.InteropServices;
using LayerblendSharp.Native;

namespace LayerblendSharp.Host
{
    /// <summary>How a failure raised inside the library reaches the managed caller.</summary>
    public enum FailureRoute
    {
        /// <summary>
        /// The default. Entries that may fail run under a small native call frame
        /// (layerblend_callframe); the library's abort and every refusing service return there by
        /// a jump, and the binding throws. Depends on no runtime's unwinding.
        /// </summary>
        CallFrame,

        /// <summary>
        /// The abort service throws the managed exception and the runtime unwinds it through the
        /// library's frames. Mono does this; .NET on Linux ends the process instead. Safe only
        /// because the library keeps nothing to clean up in its frames.
        /// </summary>
        ManagedUnwind,
    }

    /// <summary>
    /// The managed host of the library: loads it, initialises it with a resolver that answers the
    /// thirteen host services, and holds the failure route.
    /// </summary>
    public static unsafe class LayerblendHost
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void InitializeFn(IntPtr resolver);

        static readonly object Gate = new object();
        static volatile bool initialized;
        static FailureRoute route = FailureRoute.CallFrame;
        static IntPtr[] answers;
        static Func<string, IntPtr, IntPtr> intercept;
        static int resolverCalls;
        static bool servicesRegistered;

        /// <summary>The route chosen by the latest initialisation.</summary>
        public static FailureRoute Route => route;

        /// <summary>Whether the latest initialisation completed; entries that need a service run only then.</summary>
        public static bool IsInitialized => initialized;

        /// <summary>How many names the library asked the resolver for in the latest initialisation.</summary>
        public static int ResolverCalls => resolverCalls;

        /// <summary>
        /// Loads the library if needed and initialises it, handing it this host's services for the
        /// given failure route. Initialising again replaces them. Not to be called while another
        /// thread is inside the library.
        /// </summary>
        public static void Initialize(FailureRoute failureRoute = FailureRoute.CallFrame) =>
            Initialize(failureRoute, null);

        /// <summary>As <see cref="Initialize(FailureRoute)"/>, with every resolver answer passed through
        /// <paramref name="resolverIntercept"/> (name, standard answer), which may replace it or throw.</summary>
        internal static void Initialize(FailureRoute failureRoute, Func<string, IntPtr, IntPtr> resolverIntercept)
        {
            lock (Gate)
            {
                NativeLoader.EnsureLoaded();
                if (!servicesRegistered)
                {
                    fixed (IntPtr* managed = Services.Managed)
                    {
                        if (CallFrame.SetServices(managed, Services.ManagedResolver, Guarded.RecorderAddress) != Services.Names.Length)
                            throw new InvalidOperationException("the call frame disagrees on the number of host services");
                    }
                    servicesRegistered = true;
                }
                initialized = false;
                route = failureRoute;
                answers = new IntPtr[Services.Names.Length];
                for (int i = 0; i < answers.Length; ++i)
                    answers[i] = route == FailureRoute.CallFrame ? CallFrame.Service(i) : Services.Managed[i];
                intercept = resolverIntercept;
                resolverCalls = 0;
                IntPtr entry = NativeLoader.Symbol("burst.initialize");
                if (entry == IntPtr.Zero) throw new EntryPointNotFoundException("burst.initialize");
                try
                {
                    if (route == FailureRoute.CallFrame)
                    {
                        FrameCall call = FrameCalls.Initialize(entry, CallFrame.Resolver());
                        Guarded.Run(&call);
                    }
                    else
                    {
                        Marshal.GetDelegateForFunctionPointer<InitializeFn>(entry)(Services.ManagedResolver);
                    }
                    initialized = true;
                }
                finally
                {
                    intercept = null;
                }
            }
        }

        /// <summary>Initialises with the current route unless an initialisation has completed.</summary>
        internal static void EnsureInitialized()
        {
            if (initialized) return;
            lock (Gate)
            {
                if (!initialized) Initialize(route, null);
            }
        }

        /// <summary>The resolver's answer for one service name.</summary>
        internal static IntPtr Answer(string name)
        {
            ++resolverCalls;
            int index = Array.IndexOf(Services.Names, name);
            IntPtr answer = index < 0 ? IntPtr.Zero : answers[index];
            return intercept != null ? intercept(name, answer) : answer;
        }

        /// <summary>
        /// Releases a container the library handed over (a canvas): retires its handle and frees
        /// its block. Leaves the view's buffer null and its allocator 0.
        /// </summary>
        public static void ReleaseOwned(ref NativeArray array)
        {
            SafetyHandles.ReleaseIfLive(array.Safety);
            if (array.Buffer != null) TrackedMemory.FreeIfLive((IntPtr)array.Buffer);
            array.Buffer = null;
            array.Allocator = 0;
        }

        /// <summary>Runs an action once, at the start of the next call of a service (for tests).</summary>
        internal static void BeforeNextCall(HostService service, Action action) => Services.RunBeforeNext(service, action);
    }
}

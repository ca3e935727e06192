using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using LayerblendSharp.Native;

namespace LayerblendSharp.Host
{
    /// <summary>The thirteen host services, in the order in which the library resolves them.</summary>
    public enum HostService
    {
        /// <summary>Raises an exception in the host; never returns.</summary>
        Abort,
        /// <summary>Allows a read the fast test did not pass, or refuses it.</summary>
        CheckRead,
        /// <summary>Whether a view's own handle is the empty default.</summary>
        IsDefaultValue,
        /// <summary>Frees a tracked block.</summary>
        FreeTracked,
        /// <summary>Allocates a tracked block, or answers null.</summary>
        MallocTracked,
        /// <summary>Whether the calling thread runs a host job.</summary>
        IsExecutingJob,
        /// <summary>Allows a write the fast test did not pass, or refuses it.</summary>
        CheckWrite,
        /// <summary>Allows a container to be freed, or refuses.</summary>
        CheckDeallocate,
        /// <summary>Whether a handle is the host's temporary-memory handle.</summary>
        IsTempMemoryHandle,
        /// <summary>Fills in the temporary-memory handle.</summary>
        GetTempMemoryHandle,
        /// <summary>Retires a handle.</summary>
        Release,
        /// <summary>Makes a new handle.</summary>
        Create,
        /// <summary>Looked up, never called.</summary>
        SetNestedContainer,
    }

    /// <summary>
    /// The managed side of the host services: one delegate per service, kept alive for the
    /// process, and the exact names under which the library asks for them.
    /// </summary>
    internal static unsafe class Services
    {
        internal static readonly string[] Names =
        {
            "burst_abort",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsDefaultValue",
            "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked",
            "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked",
            "Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_IsExecutingJob",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsTempMemoryHandle_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Release_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected",
            "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::SetNestedContainer_Injected",
        };

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void AbortFn(IntPtr type, IntPtr message);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void HandleFn(AtomicSafetyHandle* h);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint HandleQueryFn(AtomicSafetyHandle* h);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void FreeFn(IntPtr block, int allocator);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr MallocFn(long size, int alignment, int allocator, int options);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint QueryFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void VoidFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr ResolveFn(IntPtr name);

        // Referenced from static fields so that the collector never frees what the library calls.
        static readonly Delegate[] Keep =
        {
            new AbortFn(Abort),
            new HandleFn(h => Serve(HostService.CheckRead, () => SafetyHandles.CheckRead(h))),
            new HandleQueryFn(h => Serve(HostService.IsDefaultValue, () => SafetyHandles.IsDefaultValue(h))),
            new FreeFn((b, a) => Serve(HostService.FreeTracked, () => TrackedMemory.Free(b, a))),
            new MallocFn((s, al, a, o) => Serve(HostService.MallocTracked, () => TrackedMemory.Malloc(s, al, a, o))),
            new QueryFn(() => Serve(HostService.IsExecutingJob, () => Jobs.IsExecutingJob ? 1u : 0u)),
            new HandleFn(h => Serve(HostService.CheckWrite, () => SafetyHandles.CheckWrite(h))),
            new HandleFn(h => Serve(HostService.CheckDeallocate, () => SafetyHandles.CheckDeallocate(h))),
            new HandleQueryFn(h => Serve(HostService.IsTempMemoryHandle, () => SafetyHandles.IsTempMemoryHandle(h))),
            new HandleFn(h => Serve(HostService.GetTempMemoryHandle, () => SafetyHandles.GetTempMemoryHandle(h))),
            new HandleFn(h => Serve(HostService.Release, () => SafetyHandles.ReleaseInjected(h))),
            new HandleFn(h => Serve(HostService.Create, () => SafetyHandles.CreateInjected(h))),
            new VoidFn(() => Serve(HostService.SetNestedContainer, () => { })),
        };
        static readonly ResolveFn Resolver = Resolve;

        /// <summary>The managed services' addresses, by service index.</summary>
        internal static readonly IntPtr[] Managed = Array.ConvertAll(Keep, Marshal.GetFunctionPointerForDelegate);
        internal static readonly IntPtr ManagedResolver = Marshal.GetFunctionPointerForDelegate(Resolver);

        // Test hooks: an action run once at the start of the next call of a service.
        static readonly Dictionary<HostService, Action> BeforeNext = new Dictionary<HostService, Action>();

        internal static void RunBeforeNext(HostService service, Action action)
        {
            lock (BeforeNext) BeforeNext[service] = action;
        }

        // A refusal recorded on this thread, waiting for the binding to throw it.
        [ThreadStatic] static ExceptionDispatchInfo pending;

        internal static ExceptionDispatchInfo TakePending()
        {
            ExceptionDispatchInfo p = pending;
            pending = null;
            return p ?? ExceptionDispatchInfo.Capture(
                new LayerblendException("unknown", "a host service refused without an exception"));
        }

        static void Before(HostService service)
        {
            Action action = null;
            lock (BeforeNext)
            {
                if (BeforeNext.Count == 0 || !BeforeNext.TryGetValue(service, out action)) return;
                BeforeNext.Remove(service);
            }
            action();
        }

        // Under the call frame a service never lets an exception leave it: the exception is
        // recorded and the native wrapper around the service jumps. Under managed unwinding it
        // propagates through the library's frames to the caller.
        static T Serve<T>(HostService service, Func<T> body)
        {
            try
            {
                Before(service);
                return body();
            }
            catch (Exception e) when (LayerblendHost.Route == FailureRoute.CallFrame)
            {
                Record(e);
                return default(T);
            }
        }

        static void Serve(HostService service, Action body) =>
            Serve(service, () => { body(); return 0; });

        static void Record(Exception e)
        {
            pending = ExceptionDispatchInfo.Capture(e);
            CallFrame.MarkRaised();
        }

        // Only the managed route reaches this: under the call frame the library's abort is the
        // frame's own native function.
        static void Abort(IntPtr type, IntPtr message) =>
            throw Failures.Map(Marshal.PtrToStringAnsi(type) ?? "", Marshal.PtrToStringAnsi(message) ?? "");

        static IntPtr Resolve(IntPtr namePtr)
        {
            try
            {
                return LayerblendHost.Answer(Marshal.PtrToStringAnsi(namePtr));
            }
            catch (Exception e) when (LayerblendHost.Route == FailureRoute.CallFrame)
            {
                Record(e);
                return IntPtr.Zero;
            }
        }
    }
}

using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace LayerblendSharp.Host
{
    /// <summary>
    /// The host's safety handles. Each handle's version word lives in unmanaged memory that never
    /// moves and is never given back: a released word is bumped so that every copy of its old
    /// handle fails the library's fast tests, and is then reused for a later handle.
    /// </summary>
    /// <remarks>
    /// Versions step by 8, leaving the low three bits for flags: bit 0 set makes the fast read
    /// test fail, bit 1 the fast write test; the host's own check then decides.
    /// </remarks>
    public static unsafe class SafetyHandles
    {
        const uint Step = 8;
        const uint ReadBit = 1;
        const uint WriteBit = 2;
        const uint FlagBits = 7;
        const int CellsPerChunk = 1024;

        sealed class State
        {
            public bool RefuseRead, RefuseWrite, Released;
            public uint Version;
        }

        static readonly object Gate = new object();
        static readonly Dictionary<IntPtr, State> States = new Dictionary<IntPtr, State>();
        static readonly Stack<IntPtr> FreeCells = new Stack<IntPtr>();
        static uint* chunk;
        static int chunkUsed = CellsPerChunk;
        static int nextId = 1;
        static long live;
        static readonly uint* TempCell = NewCellLocked();

        /// <summary>
        /// The handle of the binding's own short-lived views over pinned managed memory. It is
        /// never released and its word never changes, so the library never asks the host about it.
        /// </summary>
        internal static readonly AtomicSafetyHandle BindingViews = Create();

        /// <summary>Handles made and not yet released: the host's views and the library's arrays.</summary>
        public static long Live
        {
            get { lock (Gate) return live; }
        }

        /// <summary>A new handle whose fast tests pass, for a view the host hands to the library.</summary>
        public static AtomicSafetyHandle Create()
        {
            lock (Gate)
            {
                uint* cell = NewCellLocked();
                uint version = Volatile.Read(ref *cell) & ~FlagBits;
                Volatile.Write(ref *(int*)cell, (int)version);
                States[(IntPtr)cell] = new State { Version = version };
                ++live;
                return new AtomicSafetyHandle { VersionCell = cell, Version = (int)version, HostData = nextId++ };
            }
        }

        /// <summary>Retires a handle: every later test on a copy of it fails.</summary>
        public static void Release(AtomicSafetyHandle handle)
        {
            lock (Gate) ReleaseLocked(Known(&handle), &handle);
        }

        /// <summary>Makes the fast read test fail and the host's read check refuse (for tests).</summary>
        internal static void ForbidRead(AtomicSafetyHandle h) => Edit(h, ReadBit, s => s.RefuseRead = true);

        /// <summary>Makes the fast write test fail and the host's write check refuse (for tests).</summary>
        internal static void ForbidWrite(AtomicSafetyHandle h) => Edit(h, WriteBit, s => s.RefuseWrite = true);

        /// <summary>Makes the fast read test fail while the host's check still allows the read.</summary>
        internal static void PassReadThroughHost(AtomicSafetyHandle h) => Edit(h, ReadBit, s => { });

        /// <summary>Makes the fast write test fail while the host's check still allows the write.</summary>
        internal static void PassWriteThroughHost(AtomicSafetyHandle h) => Edit(h, WriteBit, s => { });

        /// <summary>Moves the handle's version on, as when its container is freed elsewhere (for tests).</summary>
        internal static void MarkDisposed(AtomicSafetyHandle h)
        {
            lock (Gate)
            {
                Known(&h);
                Interlocked.Add(ref *(int*)h.VersionCell, (int)Step);
            }
        }

        static void Edit(AtomicSafetyHandle h, uint bit, Action<State> change)
        {
            lock (Gate)
            {
                State s = Known(&h);
                change(s);
                Or(h.VersionCell, bit);
            }
        }

        static void Or(uint* cell, uint bits)
        {
            int old, want;
            do
            {
                old = Volatile.Read(ref *(int*)cell);
                want = old | (int)bits;
            } while (Interlocked.CompareExchange(ref *(int*)cell, want, old) != old);
        }

        static uint* NewCellLocked()
        {
            if (FreeCells.Count > 0) return (uint*)FreeCells.Pop();
            if (chunkUsed == CellsPerChunk)
            {
                chunk = (uint*)Marshal.AllocHGlobal(CellsPerChunk * sizeof(uint));
                for (int i = 0; i < CellsPerChunk; ++i) chunk[i] = Step;
                chunkUsed = 0;
            }
            return chunk + chunkUsed++;
        }

        static State Known(AtomicSafetyHandle* h)
        {
            if (!States.TryGetValue((IntPtr)h->VersionCell, out State s))
                throw new InvalidOperationException("unknown AtomicSafetyHandle");
            return s;
        }

        static bool Disposed(State s, AtomicSafetyHandle* h) =>
            s.Released || (Volatile.Read(ref *h->VersionCell) & ~FlagBits) != ((uint)h->Version & ~FlagBits);

        // Whether h is the live handle of s: a copy of an older handle whose word has since been
        // reused is not.
        static bool IsLive(State s, AtomicSafetyHandle* h) => !s.Released && s.Version == ((uint)h->Version & ~FlagBits);

        static void ReleaseLocked(State s, AtomicSafetyHandle* h)
        {
            if (!IsLive(s, h))
                throw new InvalidOperationException("AtomicSafetyHandle released twice");
            s.Released = true;
            Interlocked.Add(ref *(int*)h->VersionCell, (int)Step);
            --live;
            CallScope.Forget(h->VersionCell);
            FreeCells.Push((IntPtr)h->VersionCell);
        }


        // The services the library calls.

        internal static void CheckRead(AtomicSafetyHandle* h) =>
            Check(h, s => s.RefuseRead, "The container has been declared as [WriteOnly], but you are reading from it.");

        internal static void CheckWrite(AtomicSafetyHandle* h) =>
            Check(h, s => s.RefuseWrite, "The container has been declared as [ReadOnly], but you are writing to it.");

        static void Check(AtomicSafetyHandle* h, Func<State, bool> refused, string refusal)
        {
            lock (Gate)
            {
                State s = Known(h);
                if (Disposed(s, h))
                    throw new ObjectDisposedException("The container has been deallocated, it is not allowed to access it", (Exception)null);
                if (refused(s)) throw new InvalidOperationException(refusal);
            }
        }

        internal static void CheckDeallocate(AtomicSafetyHandle* h)
        {
            lock (Gate)
            {
                if (Disposed(Known(h), h))
                    throw new ObjectDisposedException("The container has already been deallocated", (Exception)null);
            }
        }

        internal static uint IsDefaultValue(AtomicSafetyHandle* h) =>
            h->VersionCell == null && h->Version == 0 && h->HostData == 0 ? 1u : 0u;

        internal static uint IsTempMemoryHandle(AtomicSafetyHandle* h) => h->VersionCell == TempCell ? 1u : 0u;

        internal static void GetTempMemoryHandle(AtomicSafetyHandle* h)
        {
            h->VersionCell = TempCell;
            h->Version = (int)Volatile.Read(ref *TempCell);
        }

        internal static void ReleaseInjected(AtomicSafetyHandle* h)
        {
            if (h->VersionCell == TempCell) return; // the temporary-memory handle outlives its users
            lock (Gate) ReleaseLocked(Known(h), h);
        }

        /// <summary>The handle the library had created most recently, for tests.</summary>
        internal static AtomicSafetyHandle LastCreated;

        internal static void CreateInjected(AtomicSafetyHandle* h)
        {
            *h = Create();
            LastCreated = *h;
            CallScope.Track(h->VersionCell);
        }

        /// <summary>Retires a handle the library created in a call that failed, if still live.</summary>
        internal static void ReleaseCreated(uint* cell)
        {
            lock (Gate)
            {
                if (!States.TryGetValue((IntPtr)cell, out State s) || s.Released) return;
                var h = new AtomicSafetyHandle { VersionCell = cell, Version = (int)s.Version };
                ReleaseLocked(s, &h);
            }
        }

        /// <summary>Retires a handle given back with a container, if it is still live.</summary>
        internal static void ReleaseIfLive(AtomicSafetyHandle h)
        {
            lock (Gate)
            {
                if (States.TryGetValue((IntPtr)h.VersionCell, out State s) && IsLive(s, &h)) ReleaseLocked(s, &h);
            }
        }
    }
}

using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Host
{
    /// <summary>
    /// The host's tracked allocation: every block the library asks for, with live-block
    /// accounting and a limit.
    /// </summary>
    /// <remarks>
    /// A canvas that the typed API hands out as a <see cref="Canvas"/> is a managed array,
    /// pinned while the library may hold its address, so that the spans over it are spans over
    /// a managed array: the collector keeps the pixels as long as any span refers to them,
    /// whatever happens to the canvas. Giving such a block back unpins it and forgets it; its
    /// memory is the collector's from then on. Every other block (the flip's scratch, a canvas
    /// of <see cref="RawEntries"/>, whose caller holds a pointer and no span) is unmanaged
    /// memory, which the system allocator reuses and the collector never scans.
    /// </remarks>
    public static class TrackedMemory
    {
        /// <summary>The default of <see cref="Limit"/>: 1 GiB, a canvas of 16384 x 16384 pixels.</summary>
        public const long DefaultLimit = 1L << 30;

        sealed class Block
        {
            public GCHandle Pin;    // a managed block's, else unallocated
            public Pixel32[] Array; // a managed block's, else null
            public long Size;
        }

        // The largest request served: a managed array holds at most 2^31 - 1 pixels.
        const long LargestBlock = (long)int.MaxValue * 4;

        static readonly object Gate = new object();
        static readonly Dictionary<IntPtr, Block> Blocks = new Dictionary<IntPtr, Block>();
        static long liveBytes;
        static bool failNext;
        static long limit = DefaultLimit;

        // A caller's buffer that the next request on this thread receives instead of a block
        // (see Lend), and whether it has been handed out.
        [ThreadStatic] static IntPtr lent;
        [ThreadStatic] static long lentBytes;
        [ThreadStatic] static bool lentOut;
        // Whether the next request on this thread is served as a managed array (see ManageNext).
        [ThreadStatic] static bool manageNext;

        /// <summary>Blocks handed out and not yet freed.</summary>
        public static long LiveBlocks
        {
            get { lock (Gate) return Blocks.Count; }
        }

        /// <summary>Bytes in the live blocks.</summary>
        public static long LiveBytes
        {
            get { lock (Gate) return liveBytes; }
        }

        /// <summary>
        /// The largest block, in bytes, that the host hands the library; a larger request is
        /// answered with null, as by a host out of memory. The canvas of
        /// <see cref="Layerblend.CompositeLayers(System.Collections.Generic.IReadOnlyList{Layer}, RowOrder)"/>
        /// is such a block (4 bytes a pixel), checked against the limit before the library runs.
        /// Default <see cref="DefaultLimit"/>, 1 GiB; a single block holds at most 2^31 - 1 pixels
        /// whatever the limit. Applies to every thread from the next request on.
        /// </summary>
        /// <exception cref="ArgumentOutOfRangeException">The value is negative.</exception>
        public static long Limit
        {
            get { lock (Gate) return limit; }
            set
            {
                if (value < 0) throw new ArgumentOutOfRangeException(nameof(value), value, "the allocation limit is a number of bytes, 0 or more");
                lock (Gate) limit = value;
            }
        }

        /// <summary>The next request is answered with null, as by a host out of memory (for tests).</summary>
        internal static void FailNextAllocation()
        {
            lock (Gate) failNext = true;
        }

        /// <summary>
        /// Hands the next request on this thread <paramref name="buffer"/> instead of a new block,
        /// if it asks for at most <paramref name="bytes"/>: how a composite lands in the caller's
        /// own memory. The buffer is never tracked or freed; <see cref="EndLend"/> withdraws it.
        /// </summary>
        internal static void Lend(IntPtr buffer, long bytes)
        {
            lent = buffer;
            lentBytes = bytes;
            lentOut = false;
        }

        /// <summary>
        /// Serves the next request on this thread, a canvas for the typed API, as a pinned managed
        /// array; <see cref="EndManage"/> withdraws the request if the library made none.
        /// </summary>
        internal static void ManageNext() => manageNext = true;

        internal static void EndManage() => manageNext = false;

        /// <summary>Withdraws the lent buffer; answers whether the library took it.</summary>
        internal static bool EndLend()
        {
            bool taken = lentOut;
            lent = IntPtr.Zero;
            lentOut = false;
            return taken;
        }

        internal static IntPtr Malloc(long size, int alignment, int allocator, int options)
        {
            if (lent != IntPtr.Zero && !lentOut)
            {
                lentOut = true;
                return size >= 0 && size <= lentBytes && alignment <= 8 ? lent : IntPtr.Zero;
            }
            lock (Gate)
            {
                // A managed array's elements are 8-byte aligned; a larger alignment is not served.
                bool refuse = failNext || size < 0 || size > limit || size > LargestBlock || alignment > 8;
                failNext = false;
                if (refuse) return IntPtr.Zero;
            }
            bool managed = manageNext;
            manageNext = false;
            var b = new Block { Size = size };
            IntPtr block;
            try
            {
                if (managed)
                {
                    b.Array = new Pixel32[(size + 3) / 4];
                    b.Pin = GCHandle.Alloc(b.Array, GCHandleType.Pinned);
                    block = b.Pin.AddrOfPinnedObject();
                }
                else
                {
                    block = Marshal.AllocHGlobal(new IntPtr(size > 0 ? size : 1));
                }
            }
            catch (OutOfMemoryException)
            {
                return IntPtr.Zero;
            }
            lock (Gate)
            {
                Blocks.Add(block, b);
                liveBytes += size;
            }
            CallScope.Track(block);
            return block;
        }

        internal static void Free(IntPtr block, int allocator)
        {
            if (block == lent && lentOut) return; // the caller's own buffer: nothing to give back
            if (!TryFree(block)) throw new InvalidOperationException("FreeTracked of a block the host did not allocate");
        }

        /// <summary>Frees a block given back with a container, if the host still tracks it.</summary>
        internal static void FreeIfLive(IntPtr block) => TryFree(block);

        /// <summary>The managed array behind a live block, or null for any other address.</summary>
        internal static Pixel32[] ArrayOf(IntPtr block)
        {
            lock (Gate) return Blocks.TryGetValue(block, out Block b) ? b.Array : null;
        }

        // Frees a block the host tracks and answers true, or answers false for any other address.
        static bool TryFree(IntPtr block)
        {
            Block b;
            lock (Gate)
            {
                if (!Blocks.TryGetValue(block, out b)) return false;
                Blocks.Remove(block);
                liveBytes -= b.Size;
            }
            CallScope.Forget(block);
            if (b.Array != null) b.Pin.Free();
            else Marshal.FreeHGlobal(block);
            return true;
        }
    }
}

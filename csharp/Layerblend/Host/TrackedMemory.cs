using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Host
{
    /// <summary>
    /// The host's tracked allocation: every block the library asks for, with live-block
    /// accounting, a limit and an injectable failure for tests.
    /// </summary>
    public static class TrackedMemory
    {
        static readonly object Gate = new object();
        static readonly Dictionary<IntPtr, long> Blocks = new Dictionary<IntPtr, long>();
        static long liveBytes;
        static bool failNext;
        static long limit = 1L << 30;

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

        /// <summary>Requests above this many bytes are answered with null (default 1 GiB).</summary>
        public static long Limit
        {
            get { lock (Gate) return limit; }
            set { lock (Gate) limit = value; }
        }

        /// <summary>The next request is answered with null, as by a host out of memory.</summary>
        public static void FailNextAllocation()
        {
            lock (Gate) failNext = true;
        }

        internal static IntPtr Malloc(long size, int alignment, int allocator, int options)
        {
            IntPtr block;
            lock (Gate)
            {
                // The system allocator aligns to 16 bytes; a larger alignment is not served.
                bool refuse = failNext || size < 0 || size > limit || alignment > 16;
                failNext = false;
                if (refuse) return IntPtr.Zero;
                block = Marshal.AllocHGlobal(new IntPtr(size > 0 ? size : 1));
                Blocks.Add(block, size);
                liveBytes += size;
            }
            CallScope.Track(block);
            return block;
        }

        internal static void Free(IntPtr block, int allocator)
        {
            if (!TryFree(block)) throw new InvalidOperationException("FreeTracked of a block the host did not allocate");
        }

        /// <summary>Frees a block given back with a container, if the host still tracks it.</summary>
        internal static void FreeIfLive(IntPtr block) => TryFree(block);

        // Frees a block the host tracks and answers true, or answers false for any other address.
        static bool TryFree(IntPtr block)
        {
            lock (Gate)
            {
                if (!Blocks.TryGetValue(block, out long size)) return false;
                Blocks.Remove(block);
                liveBytes -= size;
            }
            CallScope.Forget(block);
            Marshal.FreeHGlobal(block);
            return true;
        }
    }
}

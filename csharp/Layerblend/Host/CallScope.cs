using System;
using System.Collections.Generic;

namespace LayerblendSharp.Host
{
    /// <summary>
    /// What the library created on this thread during one call: its blocks and handles. When a
    /// call fails, whatever it created and did not give back is reclaimed, so a failure leaves
    /// nothing live. The library gives its own arrays back before it raises, but a refusal by a
    /// host check ends the call where the library has no chance to.
    /// </summary>
    internal static class CallScope
    {
        [ThreadStatic] static List<IntPtr> blocks;
        [ThreadStatic] static List<IntPtr> cells;
        [ThreadStatic] static bool active;

        internal static void Enter()
        {
            if (blocks == null)
            {
                blocks = new List<IntPtr>();
                cells = new List<IntPtr>();
            }
            blocks.Clear();
            cells.Clear();
            active = true;
        }

        /// <summary>The call has ended; what it created and still holds belongs to its caller.</summary>
        internal static void Exit()
        {
            active = false;
            blocks.Clear();
            cells.Clear();
        }

        /// <summary>The call failed: gives back what it created.</summary>
        internal static unsafe void Reclaim()
        {
            active = false;
            foreach (IntPtr cell in cells.ToArray()) SafetyHandles.ReleaseCreated((uint*)cell);
            foreach (IntPtr block in blocks.ToArray()) TrackedMemory.FreeIfLive(block);
        }

        internal static unsafe void Track(uint* cell)
        {
            if (active) cells.Add((IntPtr)cell);
        }

        internal static void Track(IntPtr block)
        {
            if (active && block != IntPtr.Zero) blocks.Add(block);
        }

        internal static unsafe void Forget(uint* cell) => cells?.Remove((IntPtr)cell);
        internal static void Forget(IntPtr block) => blocks?.Remove(block);
    }
}

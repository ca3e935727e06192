using System;
using LayerblendSharp.Native;

namespace LayerblendSharp
{
    /// <summary>
    /// The entries that use the host's services, on the records exactly as they cross the
    /// boundary: for tests, and for hosts that build their own views. Failures arrive as .NET
    /// exceptions like everywhere else; what a failing call created is given back.
    /// </summary>
    public static unsafe class RawEntries
    {
        // Each entry's address, found on its first call.
        static IntPtr boundsEntry, transparencyEntry, flipEntry, scaleAlphaEntry, compositeEntry;

        // Each entry called directly on the managed route, made once so that no call allocates.
        static readonly Guarded.DirectCall BoundsDirect = DirectCalls.RectUtils_Bounds;
        static readonly Guarded.DirectCall TransparencyDirect = DirectCalls.PixelBufferUtils_IsFullyTransparent;
        static readonly Guarded.DirectCall FlipDirect = DirectCalls.PixelBufferUtils_FlipVertically;
        static readonly Guarded.DirectCall ScaleAlphaDirect = DirectCalls.PixelBufferUtils_ScaleAlpha;
        static readonly Guarded.DirectCall CompositeDirect = DirectCalls.Compositing_CompositeLayers;

        /// <summary>Writes to <paramref name="bounds"/> the union of every rectangle in the view.</summary>
        public static void Bounds(NativeArray* rects, IntRect* bounds)
        {
            FrameCall call = FrameCalls.Bounds(Guarded.Address(ref boundsEntry, "RectUtils_Bounds"), rects, bounds);
            Guarded.Call(&call, BoundsDirect);
        }

        /// <summary>Whether no pixel of the view has a non-zero alpha.</summary>
        public static bool IsFullyTransparent(NativeArray* pixels)
        {
            FrameCall call = FrameCalls.Transparency(Guarded.Address(ref transparencyEntry, "PixelBufferUtils_IsFullyTransparent"), pixels);
            Guarded.Call(&call, TransparencyDirect);
            return (call.Answer.U & 0xFF) != 0;
        }

        /// <summary>Reverses the order of the rows of a <c>size[0]</c> x <c>size[1]</c> image in place.</summary>
        public static void FlipVertically(Pixel32* pixels, int length, int* size)
        {
            FrameCall call = FrameCalls.Flip(Guarded.Address(ref flipEntry, "PixelBufferUtils_FlipVertically"), pixels, length, size);
            Guarded.Call(&call, FlipDirect);
        }

        /// <summary>Multiplies every pixel's alpha by <paramref name="opacity"/> in place.</summary>
        public static void ScaleAlpha(NativeArray* pixels, float opacity)
        {
            FrameCall call = FrameCalls.ScaleAlpha(Guarded.Address(ref scaleAlphaEntry, "PixelBufferUtils_ScaleAlpha"), pixels, opacity);
            Guarded.Call(&call, ScaleAlphaDirect);
        }

        /// <summary>
        /// Flattens the layer stack into a new canvas and fills <paramref name="result"/>. The canvas
        /// then belongs to the caller, who gives it back with <see cref="Host.LayerblendHost.ReleaseOwned"/>.
        /// </summary>
        public static void CompositeLayers(NativeArray* layerPixels, NativeArray* layerRects, NativeArray* layerBlendModes,
                                           CompositeResult* result)
        {
            FrameCall call = FrameCalls.Composite(Guarded.Address(ref compositeEntry, "Compositing_CompositeLayers"),
                                                  layerPixels, layerRects, layerBlendModes, result);
            Guarded.Call(&call, CompositeDirect);
        }
    }
}

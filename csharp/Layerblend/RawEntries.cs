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

        // Each entry called directly on the managed route, with the arguments of the call record:
        // made once, so that no call allocates.
        static readonly Guarded.DirectCall BoundsDirect =
            c => Entries.RectUtils_Bounds((NativeArray*)c->Arg0, (IntRect*)c->Arg1);
        static readonly Guarded.DirectCall TransparencyDirect =
            c => c->Answer = Entries.PixelBufferUtils_IsFullyTransparent((NativeArray*)c->Arg0);
        static readonly Guarded.DirectCall FlipDirect =
            c => Entries.PixelBufferUtils_FlipVertically((Pixel32*)c->Arg0, c->Length, (int*)c->Arg1);
        static readonly Guarded.DirectCall ScaleAlphaDirect =
            c => Entries.PixelBufferUtils_ScaleAlpha((NativeArray*)c->Arg0, c->Value);
        static readonly Guarded.DirectCall CompositeDirect =
            c => Entries.Compositing_CompositeLayers((NativeArray*)c->Arg0, (NativeArray*)c->Arg1, (NativeArray*)c->Arg2,
                                                     (CompositeResult*)c->Arg3);

        /// <summary>Writes to <paramref name="bounds"/> the union of every rectangle in the view.</summary>
        public static void Bounds(NativeArray* rects, IntRect* bounds)
        {
            var call = new FrameCall { Entry = Guarded.Address(ref boundsEntry, "RectUtils_Bounds"), Arg0 = (IntPtr)rects, Arg1 = (IntPtr)bounds };
            Guarded.Call(GuardedForm.Bounds, &call, BoundsDirect);
        }

        /// <summary>Whether no pixel of the view has a non-zero alpha.</summary>
        public static bool IsFullyTransparent(NativeArray* pixels)
        {
            var call = new FrameCall { Entry = Guarded.Address(ref transparencyEntry, "PixelBufferUtils_IsFullyTransparent"), Arg0 = (IntPtr)pixels };
            Guarded.Call(GuardedForm.Transparency, &call, TransparencyDirect);
            return (call.Answer & 0xFF) != 0;
        }

        /// <summary>Reverses the order of the rows of a <c>size[0]</c> x <c>size[1]</c> image in place.</summary>
        public static void FlipVertically(Pixel32* pixels, int length, int* size)
        {
            var call = new FrameCall
            {
                Entry = Guarded.Address(ref flipEntry, "PixelBufferUtils_FlipVertically"), Arg0 = (IntPtr)pixels, Arg1 = (IntPtr)size, Length = length,
            };
            Guarded.Call(GuardedForm.Flip, &call, FlipDirect);
        }

        /// <summary>Multiplies every pixel's alpha by <paramref name="opacity"/> in place.</summary>
        public static void ScaleAlpha(NativeArray* pixels, float opacity)
        {
            var call = new FrameCall { Entry = Guarded.Address(ref scaleAlphaEntry, "PixelBufferUtils_ScaleAlpha"), Arg0 = (IntPtr)pixels, Value = opacity };
            Guarded.Call(GuardedForm.ScaleAlpha, &call, ScaleAlphaDirect);
        }

        /// <summary>
        /// Flattens the layer stack into a new canvas and fills <paramref name="result"/>. The canvas
        /// then belongs to the caller, who gives it back with <see cref="Host.LayerblendHost.ReleaseOwned"/>.
        /// </summary>
        public static void CompositeLayers(NativeArray* layerPixels, NativeArray* layerRects, NativeArray* layerBlendModes,
                                           CompositeResult* result)
        {
            var call = new FrameCall
            {
                Entry = Guarded.Address(ref compositeEntry, "Compositing_CompositeLayers"),
                Arg0 = (IntPtr)layerPixels, Arg1 = (IntPtr)layerRects, Arg2 = (IntPtr)layerBlendModes, Arg3 = (IntPtr)result,
            };
            Guarded.Call(GuardedForm.Composite, &call, CompositeDirect);
        }
    }
}

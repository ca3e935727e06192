using System;
using System.Buffers;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using LayerblendSharp.Host;
using LayerblendSharp.Native;

namespace LayerblendSharp
{
    /// <summary>
    /// The library's operations on managed pixels and rectangles. Blends run at any time; the
    /// operations on buffers initialise the library on first use (see <see cref="LayerblendHost"/>).
    /// Failures are thrown as the .NET exception the library names, with its exact message.
    /// </summary>
    public static unsafe class Layerblend
    {
        /// <summary>
        /// Blends one source pixel onto one backdrop pixel with <paramref name="mode"/>; a value
        /// outside <see cref="BlendMode"/> blends as <see cref="BlendMode.Normal"/>.
        /// </summary>
        public static Pixel32 Blend(BlendMode mode, Pixel32 backdrop, Pixel32 source)
        {
            Pixel32 result;
            Pixel32* b = &backdrop, s = &source, r = &result;
            switch (mode)
            {
                case BlendMode.Multiply: Entries.PixelBlends_Multiply(b, s, r); break;
                case BlendMode.Screen: Entries.PixelBlends_Screen(b, s, r); break;
                case BlendMode.Overlay: Entries.PixelBlends_Overlay(b, s, r); break;
                case BlendMode.Darken: Entries.PixelBlends_Darken(b, s, r); break;
                case BlendMode.Lighten: Entries.PixelBlends_Lighten(b, s, r); break;
                case BlendMode.ColorDodge: Entries.PixelBlends_ColorDodge(b, s, r); break;
                case BlendMode.ColorBurn: Entries.PixelBlends_ColorBurn(b, s, r); break;
                case BlendMode.HardLight: Entries.PixelBlends_HardLight(b, s, r); break;
                case BlendMode.SoftLight: Entries.PixelBlends_SoftLight(b, s, r); break;
                case BlendMode.Difference: Entries.PixelBlends_Difference(b, s, r); break;
                case BlendMode.Exclusion: Entries.PixelBlends_Exclusion(b, s, r); break;
                case BlendMode.Hue: Entries.PixelBlends_Hue(b, s, r); break;
                case BlendMode.Saturation: Entries.PixelBlends_Saturation(b, s, r); break;
                case BlendMode.Color: Entries.PixelBlends_Color(b, s, r); break;
                case BlendMode.Luminosity: Entries.PixelBlends_Luminosity(b, s, r); break;
                case BlendMode.Addition: Entries.PixelBlends_Addition(b, s, r); break;
                case BlendMode.Subtract: Entries.PixelBlends_Subtract(b, s, r); break;
                case BlendMode.Divide: Entries.PixelBlends_Divide(b, s, r); break;
                default: Entries.PixelBlends_Normal(b, s, r); break;
            }
            return result;
        }

        /// <summary>
        /// Blends a row of source pixels onto a row of backdrop pixels with <paramref name="mode"/>,
        /// pixel by pixel into <paramref name="result"/>: the bytes of <see cref="Blend(BlendMode, Pixel32, Pixel32)"/>
        /// for each index, in one call of the library for rows of <see cref="RowBlendMinimum"/>
        /// pixels or more (outside host jobs). <paramref name="result"/> may be one of the inputs.
        /// </summary>
        /// <exception cref="ArgumentException">The three spans differ in length.</exception>
        public static void Blend(BlendMode mode, ReadOnlySpan<Pixel32> backdrop, ReadOnlySpan<Pixel32> source, Span<Pixel32> result)
        {
            int n = result.Length;
            if (backdrop.Length != n || source.Length != n)
                throw new ArgumentException(
                    $"backdrop, source and result hold {backdrop.Length}, {source.Length} and {n} pixels; a row blend needs one length");
            // The library's composite allocates, which a host job may not.
            if (n < RowBlendMinimum || Jobs.IsExecutingJob)
            {
                for (int i = 0; i < n; ++i) result[i] = Blend(mode, backdrop[i], source[i]);
                return;
            }
            fixed (Pixel32* b = &MemoryMarshal.GetReference(backdrop))
            fixed (Pixel32* s = &MemoryMarshal.GetReference(source))
            fixed (Pixel32* r = &MemoryMarshal.GetReference(result))
            {
                // The library clears its canvas first, so a result over an input goes through a copy.
                bool overlaps = Overlaps(r, b, n) || Overlaps(r, s, n);
                Pixel32[] scratch = overlaps ? ArrayPool<Pixel32>.Shared.Rent(n) : null;
                try
                {
                    fixed (Pixel32* canvas = scratch)
                        BlendRow(mode, b, s, overlaps ? canvas : r, n);
                    if (overlaps) new ReadOnlySpan<Pixel32>(scratch, 0, n).CopyTo(result);
                }
                finally
                {
                    if (scratch != null) ArrayPool<Pixel32>.Shared.Return(scratch);
                }
            }
        }

        /// <summary>
        /// The shortest row that <see cref="Blend(BlendMode, ReadOnlySpan{Pixel32}, ReadOnlySpan{Pixel32}, Span{Pixel32})"/>
        /// hands to the library in one call; shorter rows go pixel by pixel, which costs less there.
        /// </summary>
        public const int RowBlendMinimum = 16;

        static bool Overlaps(Pixel32* a, Pixel32* b, int n) => a < b + n && b < a + n;

        // A row blend as a two-layer composite into the caller's row: the backdrop as the bottom
        // layer with Multiply, which copies a pixel onto the empty canvas unchanged, then the
        // source with the mode, which blends each pixel exactly as the single-pixel entry does.
        static void BlendRow(BlendMode mode, Pixel32* backdrop, Pixel32* source, Pixel32* result, int n)
        {
            ulong* addresses = stackalloc ulong[2];
            IntRect* rects = stackalloc IntRect[2];
            int* modes = stackalloc int[2];
            addresses[0] = (ulong)backdrop;
            addresses[1] = (ulong)source;
            rects[0] = rects[1] = new IntRect(0, 0, n, 1);
            modes[0] = (int)BlendMode.Multiply;
            modes[1] = (int)mode;
            NativeArray pixelView = View(addresses, 2), rectView = View(rects, 2), modeView = View(modes, 2);
            var composite = new CompositeResult();
            TrackedMemory.Lend((IntPtr)result, (long)n * 4);
            try
            {
                RawEntries.CompositeLayers(&pixelView, &rectView, &modeView, &composite);
            }
            finally
            {
                TrackedMemory.EndLend();
                SafetyHandles.ReleaseIfLive(composite.Pixels.Safety);
            }
        }

        /// <summary>
        /// Flattens a layer stack, bottom layer first, into a new canvas covering the union of all
        /// layer rectangles, rows in <paramref name="canvasRows"/> order. The canvas's pixels are
        /// managed memory; dispose the canvas to give the host its bookkeeping back at once.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="layers"/> is null.</exception>
        /// <exception cref="ArgumentException">There are no layers; a layer's rectangle has a negative size, reaches past the 32-bit plane or covers more pixels than the layer holds; or the canvas would hold more than 2^31 - 1 pixels.</exception>
        /// <exception cref="OutOfMemoryException">The canvas needs more than <see cref="TrackedMemory.Limit"/> bytes, or the host could not allocate it.</exception>
        /// <exception cref="InvalidOperationException">Called on a thread that runs a host job.</exception>
        public static Canvas CompositeLayers(IReadOnlyList<Layer> layers, RowOrder canvasRows = RowOrder.TopDown)
        {
            using (StackPlan plan = StackPlan.Check(layers, canvasRows))
            {
                plan.CheckLimit();
                plan.Build(layers);
                var result = new CompositeResult();
                try
                {
                    TrackedMemory.ManageNext();
                    plan.Run(&result);
                }
                catch (ArgumentNullException e) when (e.Message == "destination")
                {
                    // The library's word for an allocation that gave no memory.
                    throw new OutOfMemoryException(FormattableString.Invariant(
                        $"the host could not allocate the canvas {plan.Bounds} of {(long)plan.Area * 4:N0} bytes"), e);
                }
                finally
                {
                    TrackedMemory.EndManage();
                }
                Pixel32[] pixels = TrackedMemory.ArrayOf((IntPtr)result.Pixels.Buffer);
                if (pixels == null)
                {
                    LayerblendHost.ReleaseOwned(ref result.Pixels);
                    throw new InvalidOperationException("the library's canvas is no block of this host");
                }
                return new Canvas(result, pixels, plan.FromPlane(result.Bounds), canvasRows);
            }
        }

        /// <summary>
        /// Flattens a layer stack, bottom layer first, into <paramref name="destination"/>: the
        /// canvas's <c>Width x Height</c> pixels row after row, rows in <paramref name="canvasRows"/>
        /// order, and nothing past them touched. Answers the canvas rectangle (see <see cref="CanvasBounds"/>).
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="layers"/> is null.</exception>
        /// <exception cref="ArgumentException">As for a new canvas, or <paramref name="destination"/> holds fewer pixels than the canvas.</exception>
        /// <exception cref="InvalidOperationException">Called on a thread that runs a host job.</exception>
        public static IntRect CompositeLayers(IReadOnlyList<Layer> layers, Span<Pixel32> destination, RowOrder canvasRows = RowOrder.TopDown)
        {
            using (StackPlan plan = StackPlan.Check(layers, canvasRows))
            {
                if (destination.Length < plan.Area)
                    throw new ArgumentException(FormattableString.Invariant(
                        $"the destination holds {destination.Length:N0} pixels; the canvas {plan.Bounds} needs {plan.Area:N0}"), nameof(destination));
                plan.Build(layers);
                var result = new CompositeResult();
                fixed (Pixel32* d = &MemoryMarshal.GetReference(destination))
                {
                    TrackedMemory.Lend((IntPtr)d, (long)destination.Length * 4);
                    try
                    {
                        plan.Run(&result);
                    }
                    finally
                    {
                        // A canvas of no pixels over an empty span is a block of its own.
                        if (!TrackedMemory.EndLend() || result.Pixels.Buffer != d) LayerblendHost.ReleaseOwned(ref result.Pixels);
                        else SafetyHandles.ReleaseIfLive(result.Pixels.Safety);
                    }
                }
                return plan.FromPlane(result.Bounds);
            }
        }

        /// <summary>
        /// The canvas rectangle of a stack, the union of its layer rectangles: the size of the buffer
        /// that <see cref="CompositeLayers(IReadOnlyList{Layer}, Span{Pixel32}, RowOrder)"/> fills.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="layers"/> is null.</exception>
        /// <exception cref="ArgumentException">As for <see cref="CompositeLayers(IReadOnlyList{Layer}, RowOrder)"/>.</exception>
        public static IntRect CanvasBounds(IReadOnlyList<Layer> layers)
        {
            using (StackPlan plan = StackPlan.Check(layers, RowOrder.TopDown)) return plan.Bounds;
        }

        /// <summary>
        /// Reverses the order of the rows of a <paramref name="width"/> x <paramref name="height"/>
        /// image held in <paramref name="pixels"/>, in place. A zero width or height does nothing.
        /// </summary>
        /// <exception cref="ArgumentOutOfRangeException">The sizes are negative or their product is not the length.</exception>
        /// <exception cref="InvalidOperationException">Called on a thread that runs a host job.</exception>
        public static void FlipVertically(Span<Pixel32> pixels, int width, int height)
        {
            int* size = stackalloc int[2];
            size[0] = width;
            size[1] = height;
            fixed (Pixel32* p = &MemoryMarshal.GetReference(pixels))
                RawEntries.FlipVertically(p, pixels.Length, size);
        }

        /// <summary>
        /// Multiplies every pixel's alpha by <paramref name="opacity"/> in single precision and keeps
        /// the low 8 bits of the truncated product; colour is untouched. Opacity is not clamped.
        /// </summary>
        public static void ScaleAlpha(Span<Pixel32> pixels, float opacity)
        {
            fixed (Pixel32* p = &MemoryMarshal.GetReference(pixels))
            {
                NativeArray view = View(p, pixels.Length);
                RawEntries.ScaleAlpha(&view, opacity);
            }
        }

        /// <summary>Whether no pixel has a non-zero alpha (true for no pixels at all).</summary>
        public static bool IsFullyTransparent(ReadOnlySpan<Pixel32> pixels)
        {
            fixed (Pixel32* p = &MemoryMarshal.GetReference(pixels))
            {
                NativeArray view = View(p, pixels.Length);
                return RawEntries.IsFullyTransparent(&view);
            }
        }

        /// <summary>
        /// <paramref name="target"/> widened to cover <paramref name="other"/> as well, edge by edge;
        /// a rectangle with a negative size is read through its derived edges.
        /// </summary>
        public static IntRect Union(IntRect target, IntRect other)
        {
            Entries.RectUtils_Union(&target, &other);
            return target;
        }

        /// <summary>The union of all rectangles, starting from the first as it is.</summary>
        /// <exception cref="IndexOutOfRangeException">There are no rectangles.</exception>
        public static IntRect Bounds(ReadOnlySpan<IntRect> rects)
        {
            IntRect bounds = default(IntRect);
            fixed (IntRect* r = &MemoryMarshal.GetReference(rects))
            {
                NativeArray view = View(r, rects.Length);
                RawEntries.Bounds(&view, &bounds);
            }
            return bounds;
        }

        // A whole-array view over pinned managed memory for the length of one call.
        internal static NativeArray View(void* buffer, int length) => new NativeArray
        {
            Buffer = buffer, Length = length, MinIndex = 0, MaxIndex = length - 1,
            Safety = SafetyHandles.BindingViews, Allocator = 1,
        };
    }
}

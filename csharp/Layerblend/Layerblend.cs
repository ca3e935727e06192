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
        /// Flattens a layer stack, bottom layer first, into a new canvas covering the union of all
        /// layer rectangles. Dispose the canvas to give its memory back to the host.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="layers"/> is null.</exception>
        /// <exception cref="ArgumentException">A layer holds fewer pixels than its rectangle covers.</exception>
        /// <exception cref="IndexOutOfRangeException">There are no layers.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The canvas area is negative.</exception>
        /// <exception cref="InvalidOperationException">Called on a thread that runs a host job.</exception>
        public static Canvas CompositeLayers(IReadOnlyList<Layer> layers)
        {
            if (layers == null) throw new ArgumentNullException(nameof(layers));
            int count = layers.Count;
            var addresses = new ulong[count];
            var rects = new IntRect[count];
            var modes = new int[count];
            var pins = new MemoryHandle[count];
            try
            {
                for (int i = 0; i < count; ++i)
                {
                    Layer layer = layers[i];
                    IntRect r = layer.Rect;
                    // The library reads width x height pixels without a bound of its own.
                    if (r.Width >= 1 && r.Height >= 1 && (long)r.Width * r.Height > layer.Pixels.Length)
                        throw new ArgumentException(
                            $"layer {i} covers {r.Width} x {r.Height} pixels but holds {layer.Pixels.Length}", nameof(layers));
                    pins[i] = layer.Pixels.Pin();
                    addresses[i] = (ulong)pins[i].Pointer;
                    rects[i] = r;
                    modes[i] = (int)layer.Mode;
                }
                var result = new CompositeResult();
                fixed (ulong* a = addresses)
                fixed (IntRect* r = rects)
                fixed (int* m = modes)
                {
                    NativeArray pixelView = View(a, count), rectView = View(r, count), modeView = View(m, count);
                    RawEntries.CompositeLayers(&pixelView, &rectView, &modeView, &result);
                }
                return new Canvas(result);
            }
            finally
            {
                foreach (MemoryHandle pin in pins) pin.Dispose();
            }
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

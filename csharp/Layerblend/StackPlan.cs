using System;
using System.Buffers;
using System.Collections.Generic;
using LayerblendSharp.Host;

namespace LayerblendSharp
{
    /// <summary>
    /// A layer stack as the library takes it: the three views' elements, the pinned pixels
    /// they point at, and the canvas rectangle, checked before the library runs.
    /// </summary>
    /// <remarks>
    /// The library reads a layer's rows from the rectangle's largest y down and writes the
    /// canvas by increasing y. Any other row order costs no copy of a wide layer: a bottom-up
    /// canvas is composited on the plane mirrored top to bottom (y becomes -y, a rectangle
    /// (x, y, w, h) becomes (x, -(y + h), w, h)), and a layer whose rows run the other way than
    /// the library reads goes in as one library layer per row, each at the address of its row.
    /// Only a narrow one of those, and one with an opacity below 1, is copied, once, into a
    /// scratch buffer in the library's order. Both ways lay every pixel exactly where the
    /// library would, so the bytes are those of the stack given in the library's own order.
    /// </remarks>
    internal sealed unsafe class StackPlan : IDisposable
    {
        /// <summary>Below this width a layer is copied rather than split into rows.</summary>
        internal const int SplitWidth = 64;

        /// <summary>The canvas rectangle on the caller's plane.</summary>
        internal readonly IntRect Bounds;
        /// <summary>The canvas's pixels, Bounds.Width x Bounds.Height.</summary>
        internal readonly int Area;

        internal ulong[] Addresses;
        internal IntRect[] Rects;
        internal int[] Modes;
        internal int Count;
        readonly bool mirror;
        readonly List<MemoryHandle> pins = new List<MemoryHandle>();
        readonly List<Pixel32[]> scratch = new List<Pixel32[]>();

        StackPlan(IntRect bounds, int area, bool mirror)
        {
            Bounds = bounds;
            Area = area;
            this.mirror = mirror;
        }

        /// <summary>Checks the stack and sizes its canvas; pins and converts nothing yet.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="layers"/> is null.</exception>
        /// <exception cref="ArgumentException">The stack is empty, a layer is malformed, or the canvas would be too large.</exception>
        internal static StackPlan Check(IReadOnlyList<Layer> layers, RowOrder canvasRows)
        {
            if (layers == null) throw new ArgumentNullException(nameof(layers));
            int count = layers.Count;
            if (count == 0) throw new ArgumentException("a layer stack needs at least one layer; this one has none", nameof(layers));
            bool mirror = canvasRows == RowOrder.BottomUp;
            long minX = 0, minY = 0, maxX = 0, maxY = 0;
            for (int i = 0; i < count; ++i)
            {
                Layer layer = layers[i];
                IntRect r = layer.Rect;
                if (r.Width < 0 || r.Height < 0)
                    throw new ArgumentException($"layer {i}'s rectangle {r} has a negative size", nameof(layers));
                if ((long)r.X + r.Width > int.MaxValue || (long)r.Y + r.Height > int.MaxValue || (mirror && r.Y == int.MinValue))
                    throw new ArgumentException($"layer {i}'s rectangle {r} reaches past the 32-bit plane", nameof(layers));
                // The library reads width x height pixels without a bound of its own.
                if (r.Width >= 1 && r.Height >= 1 && (long)r.Width * r.Height > layer.Pixels.Length)
                    throw new ArgumentException(
                        $"layer {i} covers {r.Width} x {r.Height} pixels but holds {layer.Pixels.Length}", nameof(layers));
                if (i == 0 || r.X < minX) minX = r.X;
                if (i == 0 || r.Y < minY) minY = r.Y;
                if (i == 0 || (long)r.X + r.Width > maxX) maxX = (long)r.X + r.Width;
                if (i == 0 || (long)r.Y + r.Height > maxY) maxY = (long)r.Y + r.Height;
            }
            long width = maxX - minX, height = maxY - minY, area = width * height;
            if (width > int.MaxValue || height > int.MaxValue || area > int.MaxValue)
                throw new ArgumentException(FormattableString.Invariant(
                    $"the canvas ({minX},{minY},{width},{height}) of this stack would hold {area:N0} pixels; a canvas holds at most {int.MaxValue:N0} (2^31 - 1)"),
                    nameof(layers));
            return new StackPlan(new IntRect((int)minX, (int)minY, (int)width, (int)height), (int)area, mirror);
        }

        /// <summary>Throws unless a new canvas of this stack fits the host's allocation limit.</summary>
        internal void CheckLimit()
        {
            long bytes = (long)Area * 4, limit = TrackedMemory.Limit;
            if (bytes > limit)
                throw new OutOfMemoryException(FormattableString.Invariant(
                    $"the canvas {Bounds} needs {bytes:N0} bytes, above the host's allocation limit of {limit:N0} bytes (TrackedMemory.Limit)"));
        }

        /// <summary>Fills the views' elements: pins each layer, splits or copies where the row order asks.</summary>
        internal void Build(IReadOnlyList<Layer> layers)
        {
            int entries = 0;
            for (int i = 0; i < layers.Count; ++i) entries += Split(layers[i]) ? layers[i].Rect.Height : 1;
            Addresses = ArrayPool<ulong>.Shared.Rent(entries);
            Rects = ArrayPool<IntRect>.Shared.Rent(entries);
            Modes = ArrayPool<int>.Shared.Rent(entries);
            for (int i = 0; i < layers.Count; ++i) Add(layers[i]);
        }

        // Whether the library reads the layer's rows in the order it holds them.
        bool Native(Layer layer) => layer.Rect.Height <= 1 || (layer.Rows == RowOrder.TopDown) == mirror;

        bool Empty(Layer layer) => layer.Rect.Width < 1 || layer.Rect.Height < 1;

        bool Split(Layer layer) =>
            !Empty(layer) && !Native(layer) && layer.Opacity == 1f && layer.Rect.Width >= SplitWidth;

        void Add(Layer layer)
        {
            IntRect r = layer.Rect;
            int planeY = mirror ? -(r.Y + r.Height) : r.Y;
            if (Empty(layer))
            {
                Append(0, new IntRect(r.X, planeY, r.Width, r.Height), layer.Mode);
                return;
            }
            int width = r.Width, height = r.Height, n = width * height;
            if (Split(layer))
            {
                // Row k of the buffer is plane row planeY + k once the library's order is the reverse.
                Pixel32* first = Pin(layer.Pixels);
                for (int k = 0; k < height; ++k)
                    Append((ulong)(first + (long)k * width), new IntRect(r.X, planeY + k, width, 1), layer.Mode);
                return;
            }
            if (Native(layer) && layer.Opacity == 1f)
            {
                Append((ulong)Pin(layer.Pixels), new IntRect(r.X, planeY, width, height), layer.Mode);
                return;
            }
            Pixel32[] copy = ArrayPool<Pixel32>.Shared.Rent(n);
            scratch.Add(copy);
            ReadOnlySpan<Pixel32> source = layer.Pixels.Span;
            if (Native(layer))
            {
                source.Slice(0, n).CopyTo(copy);
            }
            else
            {
                for (int k = 0; k < height; ++k)
                    source.Slice((height - 1 - k) * width, width).CopyTo(new Span<Pixel32>(copy, k * width, width));
            }
            if (layer.Opacity != 1f) Layerblend.ScaleAlpha(new Span<Pixel32>(copy, 0, n), layer.Opacity);
            Append((ulong)Pin(new ReadOnlyMemory<Pixel32>(copy)), new IntRect(r.X, planeY, width, height), layer.Mode);
        }

        Pixel32* Pin(ReadOnlyMemory<Pixel32> pixels)
        {
            MemoryHandle pin = pixels.Pin();
            pins.Add(pin);
            return (Pixel32*)pin.Pointer;
        }

        void Append(ulong address, IntRect rect, BlendMode mode)
        {
            Addresses[Count] = address;
            Rects[Count] = rect;
            Modes[Count] = (int)mode;
            ++Count;
        }

        /// <summary>Runs the library's composite on the views; the canvas view comes back in <paramref name="result"/>.</summary>
        internal void Run(CompositeResult* result)
        {
            fixed (ulong* a = Addresses)
            fixed (IntRect* r = Rects)
            fixed (int* m = Modes)
            {
                NativeArray pixelView = Layerblend.View(a, Count), rectView = Layerblend.View(r, Count), modeView = Layerblend.View(m, Count);
                RawEntries.CompositeLayers(&pixelView, &rectView, &modeView, result);
            }
        }

        /// <summary>The canvas rectangle the library reports, back on the caller's plane.</summary>
        internal IntRect FromPlane(IntRect bounds) =>
            mirror ? new IntRect(bounds.X, -(bounds.Y + bounds.Height), bounds.Width, bounds.Height) : bounds;

        public void Dispose()
        {
            foreach (MemoryHandle pin in pins) pin.Dispose();
            pins.Clear();
            foreach (Pixel32[] copy in scratch) ArrayPool<Pixel32>.Shared.Return(copy);
            scratch.Clear();
            if (Addresses != null) ArrayPool<ulong>.Shared.Return(Addresses);
            if (Rects != null) ArrayPool<IntRect>.Shared.Return(Rects);
            if (Modes != null) ArrayPool<int>.Shared.Return(Modes);
            Addresses = null;
            Rects = null;
            Modes = null;
        }
    }
}

using System;
using LayerblendSharp.Host;

namespace LayerblendSharp
{
    /// <summary>
    /// The flattened picture that <see cref="Layerblend.CompositeLayers(System.Collections.Generic.IReadOnlyList{Layer}, RowOrder)"/>
    /// returns: <see cref="Bounds"/>.Width x Height pixels, row after row, the rows in the order
    /// <see cref="Rows"/> names (top-down unless asked otherwise).
    /// </summary>
    /// <remarks>
    /// The pixels live in a managed array. <see cref="Pixels"/> and <see cref="Row"/> are spans
    /// over it, valid for as long as the span is held: disposing the canvas, or the canvas being
    /// collected, hands the host its bookkeeping back but never frees pixels that a span still
    /// shows. After <see cref="Dispose"/> the canvas itself gives out no new spans.
    /// </remarks>
    public sealed unsafe class Canvas : IDisposable
    {
        CompositeResult result;
        Pixel32[] pixels;
        readonly IntRect bounds;
        readonly RowOrder rows;

        internal Canvas(CompositeResult result, Pixel32[] pixels, IntRect bounds, RowOrder rows)
        {
            this.result = result;
            this.pixels = pixels;
            this.bounds = bounds;
            this.rows = rows;
        }

        /// <summary>A canvas never disposed still goes back to the host when it is collected.</summary>
        ~Canvas()
        {
            LayerblendHost.ReleaseOwned(ref result.Pixels);
        }

        /// <summary>The canvas rectangle: the union of every layer rectangle.</summary>
        public IntRect Bounds => bounds;

        /// <summary>The order of the rows in <see cref="Pixels"/>.</summary>
        public RowOrder Rows => rows;

        /// <summary>The number of pixels, <c>Bounds.Width * Bounds.Height</c>.</summary>
        public int Length => result.Pixels.Length;

        /// <summary>
        /// The record as the library filled it, for hosts that work on the views themselves; its
        /// rectangle is <see cref="Bounds"/>. The view's buffer is valid until <see cref="Dispose"/>.
        /// </summary>
        public CompositeResult Result
        {
            get
            {
                CompositeResult r = result;
                r.Bounds = bounds;
                return r;
            }
        }

        /// <summary>Every pixel, row after row.</summary>
        /// <exception cref="ObjectDisposedException">The canvas has been disposed.</exception>
        public Span<Pixel32> Pixels
        {
            get
            {
                Pixel32[] p = pixels;
                if (p == null) throw new ObjectDisposedException(nameof(Canvas));
                return new Span<Pixel32>(p, 0, result.Pixels.Length);
            }
        }

        /// <summary>
        /// Row <paramref name="row"/> of <see cref="Pixels"/>: plane row <c>Bounds.Y + row</c> for a
        /// top-down canvas, <c>Bounds.Y + Bounds.Height - 1 - row</c> for a bottom-up one.
        /// </summary>
        /// <exception cref="ArgumentOutOfRangeException">The row lies outside the canvas.</exception>
        public Span<Pixel32> Row(int row)
        {
            int width = bounds.Width;
            if (width < 1 || row < 0 || row >= bounds.Height)
                throw new ArgumentOutOfRangeException(nameof(row), row, $"the canvas {bounds} has rows 0 to {bounds.Height - 1} of {width} pixels");
            return Pixels.Slice(row * width, width);
        }

        /// <summary>The pixel at plane point (x, y).</summary>
        /// <exception cref="ArgumentOutOfRangeException">The point lies outside the canvas.</exception>
        public Pixel32 this[int x, int y]
        {
            get
            {
                IntRect b = bounds;
                bool inX = x >= b.X && (long)x - b.X < b.Width, inY = y >= b.Y && (long)y - b.Y < b.Height;
                if (!inX || !inY)
                    throw new ArgumentOutOfRangeException(inX ? nameof(y) : nameof(x), $"({x}, {y}) lies outside the canvas {b}");
                int row = rows == RowOrder.TopDown ? y - b.Y : b.Height - 1 - (y - b.Y);
                return Pixels[row * b.Width + (x - b.X)];
            }
        }

        /// <summary>
        /// Copies the pixels into 8-bit bytes of <paramref name="order"/>, <paramref name="stride"/>
        /// bytes from one row to the next, rows in <paramref name="destinationRows"/> order: for a
        /// <c>System.Drawing</c> bitmap's locked bits, say, <c>PixelOrder.Bgra</c> and its stride.
        /// </summary>
        /// <exception cref="ArgumentException">The stride is below 4 x width, or the destination is too small.</exception>
        public void CopyTo(Span<byte> destination, int stride, PixelOrder order, RowOrder destinationRows = RowOrder.TopDown)
        {
            int width = bounds.Width, height = bounds.Height;
            PixelLayout.Check(destination.Length, width, height, stride, nameof(destination));
            Span<Pixel32> source = Pixels;
            for (int r = 0; r < height; ++r)
            {
                int from = rows == destinationRows ? r : height - 1 - r;
                PixelLayout.Write(source.Slice(from * width, width), destination.Slice(r * stride, width * 4), order);
            }
        }

        /// <summary>
        /// Gives the canvas back to the host: its safety handle is retired and its block unpinned.
        /// Spans taken before stay valid; the canvas gives out no new ones.
        /// </summary>
        public void Dispose()
        {
            pixels = null;
            LayerblendHost.ReleaseOwned(ref result.Pixels);
            GC.SuppressFinalize(this);
        }
    }
}

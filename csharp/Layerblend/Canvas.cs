using System;
using LayerblendSharp.Host;

namespace LayerblendSharp
{
    /// <summary>
    /// The flattened picture that <see cref="Layerblend.CompositeLayers"/> returns: host memory,
    /// given back to the host on <see cref="Dispose"/>. Rows run by increasing y from
    /// <c>Bounds.Y</c>; the plane point (x, y) is at index (y - Bounds.Y) * Bounds.Width + (x - Bounds.X).
    /// </summary>
    public sealed unsafe class Canvas : IDisposable
    {
        CompositeResult result;

        internal Canvas(CompositeResult result)
        {
            this.result = result;
        }

        /// <summary>A canvas never disposed still goes back to the host, when it is collected.</summary>
        ~Canvas()
        {
            LayerblendHost.ReleaseOwned(ref result.Pixels);
        }

        /// <summary>The canvas rectangle: the union of every layer rectangle.</summary>
        public IntRect Bounds => result.Bounds;

        /// <summary>The number of pixels, <c>Bounds.Width * Bounds.Height</c>.</summary>
        public int Length => result.Pixels.Length;

        /// <summary>The record as the library filled it, for hosts that work on the views themselves.</summary>
        public CompositeResult Result => result;

        /// <summary>Every pixel, row after row.</summary>
        public Span<Pixel32> Pixels
        {
            get
            {
                if (result.Pixels.Buffer == null && result.Pixels.Length != 0) throw new ObjectDisposedException(nameof(Canvas));
                return new Span<Pixel32>(result.Pixels.Buffer, result.Pixels.Length);
            }
        }

        /// <summary>Row <paramref name="row"/> from the top of the buffer, that is plane row Bounds.Y + row.</summary>
        /// <exception cref="ArgumentOutOfRangeException">The row lies outside the canvas.</exception>
        public Span<Pixel32> Row(int row)
        {
            int width = Bounds.Width;
            if (width < 1 || row < 0 || row >= Bounds.Height)
                throw new ArgumentOutOfRangeException(nameof(row), row, $"the canvas has rows 0 to {Bounds.Height - 1} of {width} pixels");
            return Pixels.Slice(row * width, width);
        }

        /// <summary>The pixel at plane point (x, y).</summary>
        public Pixel32 this[int x, int y]
        {
            get
            {
                IntRect b = Bounds;
                if (x < b.X || x - b.X >= b.Width || y < b.Y || y - b.Y >= b.Height)
                    throw new ArgumentOutOfRangeException($"({x}, {y}) lies outside the canvas {b}");
                return Pixels[(y - b.Y) * b.Width + (x - b.X)];
            }
        }

        /// <summary>Gives the canvas back to the host: its handle is retired and its block freed.</summary>
        public void Dispose()
        {
            LayerblendHost.ReleaseOwned(ref result.Pixels);
            GC.SuppressFinalize(this);
        }
    }
}

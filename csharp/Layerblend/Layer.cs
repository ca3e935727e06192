using System;

namespace LayerblendSharp
{
    /// <summary>
    /// One layer of a stack: its pixels, the rectangle it covers on the canvas plane, its blend
    /// mode and its opacity.
    /// </summary>
    /// <remarks>
    /// The pixels hold <c>Rect.Width</c> x <c>Rect.Height</c> values row after row, with no gap
    /// between rows, in the order <see cref="Rows"/> names: top-down (the first row is the one
    /// at <c>Rect.Y</c>) unless asked otherwise. A layer whose width or height is 0 draws nothing
    /// but still widens the canvas. Each pixel weighs in by its alpha times the layer's opacity.
    /// A layer over an array or memory reads it at composite time; one made by
    /// <see cref="FromBytes"/> holds its own converted copy.
    /// </remarks>
    public readonly struct Layer
    {
        // 1 when unset, so that default(Layer) is opaque.
        readonly float opacity;
        readonly bool hasOpacity;

        /// <summary>A layer over pixels held anywhere managed memory can be pinned.</summary>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="opacity"/> is not a finite number from 0 to 1.</exception>
        public Layer(ReadOnlyMemory<Pixel32> pixels, IntRect rect, BlendMode mode = BlendMode.Normal, float opacity = 1f,
                     RowOrder rows = RowOrder.TopDown)
        {
            Pixels = pixels;
            Rect = rect;
            Mode = mode;
            this.opacity = PixelLayout.CheckOpacity(opacity);
            hasOpacity = true;
            Rows = rows;
        }

        /// <summary>A layer over an array of pixels.</summary>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="opacity"/> is not a finite number from 0 to 1.</exception>
        public Layer(Pixel32[] pixels, IntRect rect, BlendMode mode = BlendMode.Normal, float opacity = 1f,
                     RowOrder rows = RowOrder.TopDown)
            : this(new ReadOnlyMemory<Pixel32>(pixels), rect, mode, opacity, rows)
        {
        }

        /// <summary>
        /// A layer from 8-bit channels as decoders and bitmaps hand them over: <paramref name="width"/>
        /// x <paramref name="height"/> pixels in <paramref name="order"/>, <paramref name="stride"/>
        /// bytes from the start of one row to the next, rows in <paramref name="rows"/> order,
        /// placed with its top-left corner at (<paramref name="x"/>, <paramref name="y"/>). The
        /// pixels are converted once, into a copy the layer holds. Takes a <c>byte[]</c> as well.
        /// </summary>
        /// <exception cref="ArgumentOutOfRangeException">A size is negative, the stride is below 4 x width, or the opacity is not a finite number from 0 to 1.</exception>
        /// <exception cref="ArgumentException">The bytes are fewer than the size and stride need.</exception>
        public static Layer FromBytes(ReadOnlySpan<byte> bytes, int width, int height, int stride, PixelOrder order,
                                      int x = 0, int y = 0, BlendMode mode = BlendMode.Normal, float opacity = 1f,
                                      RowOrder rows = RowOrder.TopDown)
        {
            PixelLayout.Check(bytes.Length, width, height, stride, nameof(bytes));
            PixelLayout.CheckOpacity(opacity);
            var pixels = new Pixel32[(long)width * height];
            for (int r = 0; r < height; ++r)
                PixelLayout.Read(bytes.Slice(r * stride, width * 4), new Span<Pixel32>(pixels, r * width, width), order);
            return new Layer(pixels, new IntRect(x, y, width, height), mode, opacity, rows);
        }

        /// <summary>At least Rect.Width x Rect.Height pixels, rows in <see cref="Rows"/> order.</summary>
        public ReadOnlyMemory<Pixel32> Pixels { get; }
        /// <summary>Where the layer lies on the canvas plane.</summary>
        public IntRect Rect { get; }
        /// <summary>How the layer combines with what lies below it.</summary>
        public BlendMode Mode { get; }
        /// <summary>The order of the rows in <see cref="Pixels"/>.</summary>
        public RowOrder Rows { get; }

        /// <summary>
        /// From 0 (the layer's pixels weigh in as fully transparent) to 1 (as they are); each
        /// pixel's alpha is scaled as <see cref="Layerblend.ScaleAlpha"/> does, on a copy.
        /// </summary>
        public float Opacity => hasOpacity ? opacity : 1f;

        /// <summary>This layer with another opacity.</summary>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="value"/> is not a finite number from 0 to 1.</exception>
        public Layer WithOpacity(float value) => new Layer(Pixels, Rect, Mode, value, Rows);
    }
}

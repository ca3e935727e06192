using System;

namespace LayerblendSharp
{
    /// <summary>
    /// One layer of a stack: its pixels, the rectangle it covers on the canvas plane, and its
    /// blend mode. It has no opacity of its own; each pixel weighs in by its alpha.
    /// </summary>
    /// <remarks>
    /// The pixels hold <c>Rect.Width</c> x <c>Rect.Height</c> values row after row, and the rows
    /// run from the rectangle's largest y down to its smallest: the reverse of the canvas, whose
    /// rows run by increasing y. In a plane whose y axis points up, that is an image file's
    /// top-to-bottom order laid over a texture's bottom-to-top one. A layer whose width or height
    /// is below 1 draws nothing but still widens the canvas.
    /// </remarks>
    public struct Layer
    {
        /// <summary>A layer over pixels held anywhere managed memory can be pinned.</summary>
        public Layer(ReadOnlyMemory<Pixel32> pixels, IntRect rect, BlendMode mode = BlendMode.Normal)
        {
            Pixels = pixels;
            Rect = rect;
            Mode = mode;
        }

        /// <summary>A layer over an array of pixels.</summary>
        public Layer(Pixel32[] pixels, IntRect rect, BlendMode mode = BlendMode.Normal)
            : this(new ReadOnlyMemory<Pixel32>(pixels), rect, mode)
        {
        }

        /// <summary>At least Rect.Width x Rect.Height pixels, rows from the largest y down.</summary>
        public ReadOnlyMemory<Pixel32> Pixels { get; }
        /// <summary>Where the layer lies on the canvas plane.</summary>
        public IntRect Rect { get; }
        /// <summary>How the layer combines with what lies below it.</summary>
        public BlendMode Mode { get; }
    }
}

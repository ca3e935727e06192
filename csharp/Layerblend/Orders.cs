using System;
using System.Runtime.InteropServices;

namespace LayerblendSharp
{
    /// <summary>The order in which a buffer holds the rows of a picture.</summary>
    public enum RowOrder
    {
        /// <summary>The first row is the one with the smallest y: image order, as decoders and bitmaps hold it.</summary>
        TopDown = 0,
        /// <summary>The first row is the one with the largest y, as textures with a y axis that points up hold it.</summary>
        BottomUp = 1,
    }

    /// <summary>The order of the four 8-bit channels of a pixel in a byte buffer.</summary>
    public enum PixelOrder
    {
        /// <summary>Red, green, blue, alpha: the order of <see cref="Pixel32"/>.</summary>
        Rgba = 0,
        /// <summary>Blue, green, red, alpha: <c>System.Drawing</c>'s 32bppArgb and SkiaSharp's Bgra8888 on little-endian machines.</summary>
        Bgra = 1,
    }

    /// <summary>Rows of 8-bit channels in a byte buffer: the size checks and the conversions to and from pixels.</summary>
    internal static class PixelLayout
    {
        /// <summary>Throws unless <paramref name="length"/> bytes hold <paramref name="height"/> rows <paramref name="stride"/> apart.</summary>
        internal static void Check(int length, int width, int height, int stride, string name)
        {
            if (width < 0 || height < 0)
                throw new ArgumentOutOfRangeException(width < 0 ? "width" : "height", $"a picture of {width} x {height} pixels has a negative size");
            long row = (long)width * 4;
            if (stride < row)
                throw new ArgumentOutOfRangeException(nameof(stride), stride, $"a row of {width} pixels takes {row} bytes, more than the stride {stride}");
            long needed = height == 0 ? 0 : (long)stride * (height - 1) + row;
            if (length < needed)
                throw new ArgumentException($"{width} x {height} pixels {stride} bytes a row need {needed} bytes; the buffer holds {length}", name);
        }

        internal static void Read(ReadOnlySpan<byte> row, Span<Pixel32> pixels, PixelOrder order)
        {
            MemoryMarshal.Cast<byte, Pixel32>(row).CopyTo(pixels);
            if (order == PixelOrder.Bgra) SwapRedBlue(pixels);
        }

        internal static void Write(ReadOnlySpan<Pixel32> pixels, Span<byte> row, PixelOrder order)
        {
            Span<Pixel32> target = MemoryMarshal.Cast<byte, Pixel32>(row);
            pixels.CopyTo(target);
            if (order == PixelOrder.Bgra) SwapRedBlue(target);
        }

        static void SwapRedBlue(Span<Pixel32> pixels)
        {
            for (int i = 0; i < pixels.Length; ++i)
            {
                Pixel32 p = pixels[i];
                pixels[i] = new Pixel32(p.B, p.G, p.R, p.A);
            }
        }

        /// <summary>Throws unless <paramref name="opacity"/> is a finite number from 0 to 1.</summary>
        internal static float CheckOpacity(float opacity)
        {
            if (!(opacity >= 0f && opacity <= 1f))
                throw new ArgumentOutOfRangeException(nameof(opacity), opacity, "opacity must be a finite number from 0 to 1");
            return opacity;
        }
    }
}

using System;
using System.Runtime.InteropServices;

namespace LayerblendSharp
{
    /// <summary>
    /// One straight-colour (not premultiplied) RGBA pixel, four bytes in the order red, green,
    /// blue, alpha. The empty pixel has all four bytes 0.
    /// </summary>
    [StructLayout(LayoutKind.Sequential, Size = 4)]
    public struct Pixel32 : IEquatable<Pixel32>
    {
        /// <summary>Red, 0 to 255.</summary>
        public byte R;
        /// <summary>Green, 0 to 255.</summary>
        public byte G;
        /// <summary>Blue, 0 to 255.</summary>
        public byte B;
        /// <summary>Alpha, 0 (transparent) to 255 (opaque); the colour is not premultiplied by it.</summary>
        public byte A;

        /// <summary>A pixel of the given channels.</summary>
        public Pixel32(byte r, byte g, byte b, byte a)
        {
            R = r; G = g; B = b; A = a;
        }

        /// <summary>The pixel as one little-endian word: red in bits 0 to 7, alpha in bits 24 to 31.</summary>
        public uint Word => (uint)R | (uint)G << 8 | (uint)B << 16 | (uint)A << 24;

        /// <summary>The pixel whose <see cref="Word"/> is <paramref name="word"/>.</summary>
        public static Pixel32 FromWord(uint word) =>
            new Pixel32((byte)word, (byte)(word >> 8), (byte)(word >> 16), (byte)(word >> 24));

        /// <summary>Whether all four bytes are 0.</summary>
        public bool IsEmpty => Word == 0;

        /// <summary>Byte for byte equality.</summary>
        public bool Equals(Pixel32 other) => Word == other.Word;
        /// <inheritdoc/>
        public override bool Equals(object obj) => obj is Pixel32 p && Equals(p);
        /// <inheritdoc/>
        public override int GetHashCode() => (int)Word;
        /// <summary>Byte for byte equality.</summary>
        public static bool operator ==(Pixel32 a, Pixel32 b) => a.Word == b.Word;
        /// <summary>Byte for byte inequality.</summary>
        public static bool operator !=(Pixel32 a, Pixel32 b) => a.Word != b.Word;
        /// <summary>"(r,g,b,a)".</summary>
        public override string ToString() => $"({R},{G},{B},{A})";
    }

    /// <summary>
    /// An integer rectangle covering columns X to X + Width - 1 and rows Y to Y + Height - 1.
    /// Width and height may be negative; all arithmetic on them wraps.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct IntRect : IEquatable<IntRect>
    {
        /// <summary>The smallest column for a non-negative width.</summary>
        public int X;
        /// <summary>The smallest row for a non-negative height.</summary>
        public int Y;
        /// <summary>Columns covered; may be negative.</summary>
        public int Width;
        /// <summary>Rows covered; may be negative.</summary>
        public int Height;

        /// <summary>The rectangle (x, y, width, height).</summary>
        public IntRect(int x, int y, int width, int height)
        {
            X = x; Y = y; Width = width; Height = height;
        }

        /// <summary>Field by field equality.</summary>
        public bool Equals(IntRect o) => X == o.X && Y == o.Y && Width == o.Width && Height == o.Height;
        /// <inheritdoc/>
        public override bool Equals(object obj) => obj is IntRect r && Equals(r);
        /// <inheritdoc/>
        public override int GetHashCode() => X ^ Y * 31 ^ Width * 961 ^ Height * 29791;
        /// <summary>Field by field equality.</summary>
        public static bool operator ==(IntRect a, IntRect b) => a.Equals(b);
        /// <summary>Field by field inequality.</summary>
        public static bool operator !=(IntRect a, IntRect b) => !a.Equals(b);
        /// <summary>"(x,y,width,height)".</summary>
        public override string ToString() => $"({X},{Y},{Width},{Height})";
    }

    /// <summary>
    /// How a layer is combined with what lies below it. The value is a 32-bit signed integer;
    /// any value outside this list composites as <see cref="Normal"/>.
    /// </summary>
    public enum BlendMode
    {
        /// <summary>Source-over.</summary>
        Normal = 0,
        /// <summary>Product of the channels.</summary>
        Multiply = 1,
        /// <summary>Inverse of the product of the inverses.</summary>
        Screen = 2,
        /// <summary>Multiply or Screen by the backdrop.</summary>
        Overlay = 3,
        /// <summary>The smaller channel.</summary>
        Darken = 4,
        /// <summary>The larger channel.</summary>
        Lighten = 5,
        /// <summary>Brightens the backdrop by the source.</summary>
        ColorDodge = 6,
        /// <summary>Darkens the backdrop by the source.</summary>
        ColorBurn = 7,
        /// <summary>Multiply or Screen by the source.</summary>
        HardLight = 8,
        /// <summary>A softer Hard Light.</summary>
        SoftLight = 9,
        /// <summary>Absolute difference.</summary>
        Difference = 10,
        /// <summary>A lower-contrast Difference.</summary>
        Exclusion = 11,
        /// <summary>The source's hue with the backdrop's saturation and luminosity.</summary>
        Hue = 12,
        /// <summary>The source's saturation with the backdrop's hue and luminosity.</summary>
        Saturation = 13,
        /// <summary>The source's hue and saturation with the backdrop's luminosity.</summary>
        Color = 14,
        /// <summary>The source's luminosity with the backdrop's hue and saturation.</summary>
        Luminosity = 15,
        /// <summary>Sum, clamped.</summary>
        Addition = 16,
        /// <summary>Difference backdrop minus source, clamped.</summary>
        Subtract = 17,
        /// <summary>Backdrop divided by source.</summary>
        Divide = 18,
    }

    /// <summary>
    /// The host's safety handle of a container view: a pointer to a 32-bit version word owned by
    /// the host, the version that word must show for an access to pass without asking the host,
    /// and a word the library copies along without reading.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct AtomicSafetyHandle
    {
        /// <summary>The host's version word.</summary>
        public uint* VersionCell;
        /// <summary>The value the version word must show, flag bits aside.</summary>
        public int Version;
        /// <summary>The host's own word, copied along.</summary>
        public int HostData;
    }

    /// <summary>
    /// A container view as it crosses the boundary: element 0 at <see cref="Buffer"/>, the
    /// accessible index range, the safety handle and the allocator code.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct NativeArray
    {
        /// <summary>Element 0.</summary>
        public void* Buffer;
        /// <summary>The number of elements.</summary>
        public int Length;
        /// <summary>The lowest index that may be accessed (0 for a whole array).</summary>
        public int MinIndex;
        /// <summary>The highest index that may be accessed (Length - 1 for a whole array).</summary>
        public int MaxIndex;
        /// <summary>The handle whose version word guards every access.</summary>
        public AtomicSafetyHandle Safety;
        /// <summary>0 invalid, 1 nothing to free, 2 to 63 the host's allocators, 64 and above custom ones.</summary>
        public int Allocator;
    }

    /// <summary>The record <c>CompositeLayers</c> fills: the canvas rectangle and the canvas view.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct CompositeResult
    {
        /// <summary>The canvas rectangle.</summary>
        public IntRect Bounds;
        /// <summary>The canvas, rows by increasing y, allocator 4; the caller's once filled.</summary>
        public NativeArray Pixels;
    }
}

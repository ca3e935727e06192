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
        public byte R, G, B, A;

        public Pixel32(byte r, byte g, byte b, byte a)
        {
            R = r; G = g; B = b; A = a;
        }

        /// <summary>The pixel as one little-endian word: red in bits 0 to 7, alpha in bits 24 to 31.</summary>
        public uint Word => (uint)R | (uint)G << 8 | (uint)B << 16 | (uint)A << 24;

        public static Pixel32 FromWord(uint word) =>
            new Pixel32((byte)word, (byte)(word >> 8), (byte)(word >> 16), (byte)(word >> 24));

        public bool IsEmpty => Word == 0;

        public bool Equals(Pixel32 other) => Word == other.Word;
        public override bool Equals(object obj) => obj is Pixel32 p && Equals(p);
        public override int GetHashCode() => (int)Word;
        public static bool operator ==(Pixel32 a, Pixel32 b) => a.Word == b.Word;
        public static bool operator !=(Pixel32 a, Pixel32 b) => a.Word != b.Word;
        public override string ToString() => $"({R},{G},{B},{A})";
    }

    /// <summary>
    /// An integer rectangle covering columns X to X + Width - 1 and rows Y to Y + Height - 1.
    /// Width and height may be negative; all arithmetic on them wraps.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct IntRect : IEquatable<IntRect>
    {
        public int X, Y, Width, Height;

        public IntRect(int x, int y, int width, int height)
        {
            X = x; Y = y; Width = width; Height = height;
        }

        public bool Equals(IntRect o) => X == o.X && Y == o.Y && Width == o.Width && Height == o.Height;
        public override bool Equals(object obj) => obj is IntRect r && Equals(r);
        public override int GetHashCode() => X ^ Y * 31 ^ Width * 961 ^ Height * 29791;
        public static bool operator ==(IntRect a, IntRect b) => a.Equals(b);
        public static bool operator !=(IntRect a, IntRect b) => !a.Equals(b);
        public override string ToString() => $"({X},{Y},{Width},{Height})";
    }

    /// <summary>
    /// How a layer is combined with what lies below it. The value is a 32-bit signed integer;
    /// any value outside this list composites as <see cref="Normal"/>.
    /// </summary>
    public enum BlendMode
    {
        Normal = 0,
        Multiply = 1,
        Screen = 2,
        Overlay = 3,
        Darken = 4,
        Lighten = 5,
        ColorDodge = 6,
        ColorBurn = 7,
        HardLight = 8,
        SoftLight = 9,
        Difference = 10,
        Exclusion = 11,
        Hue = 12,
        Saturation = 13,
        Color = 14,
        Luminosity = 15,
        Addition = 16,
        Subtract = 17,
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
        public uint* VersionCell;
        public int Version;
        public int HostData;
    }

    /// <summary>
    /// A container view as it crosses the boundary: element 0 at <see cref="Buffer"/>, the
    /// accessible index range, the safety handle and the allocator code.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct NativeArray
    {
        public void* Buffer;
        public int Length;
        public int MinIndex;
        public int MaxIndex;
        public AtomicSafetyHandle Safety;
        public int Allocator;
    }

    /// <summary>The record <c>CompositeLayers</c> fills: the canvas rectangle and the canvas view.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct CompositeResult
    {
        public IntRect Bounds;
        public NativeArray Pixels;
    }
}

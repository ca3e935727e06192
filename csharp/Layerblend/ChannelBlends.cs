using LayerblendSharp.Native;

namespace LayerblendSharp
{
    /// <summary>
    /// Ten separable blend formulas on one 8-bit channel: backdrop first, source second. A pixel
    /// blend's colour channel equals its channel blend before the source-over step.
    /// </summary>
    public static class ChannelBlends
    {
        /// <summary>The rounded product b x s / 255.</summary>
        public static byte Multiply(byte backdrop, byte source) => Entries.ChannelBlends_Multiply(backdrop, source);
        /// <summary>The inverse of the product of the inverses.</summary>
        public static byte Screen(byte backdrop, byte source) => Entries.ChannelBlends_Screen(backdrop, source);
        /// <summary>b brightened by dividing by the inverted source.</summary>
        public static byte ColorDodge(byte backdrop, byte source) => Entries.ChannelBlends_ColorDodge(backdrop, source);
        /// <summary>b darkened by dividing its inverse by the source.</summary>
        public static byte ColorBurn(byte backdrop, byte source) => Entries.ChannelBlends_ColorBurn(backdrop, source);
        /// <summary>Multiply or Screen, as the source decides.</summary>
        public static byte HardLight(byte backdrop, byte source) => Entries.ChannelBlends_HardLight(backdrop, source);
        /// <summary>A single-precision curve of b steered by s.</summary>
        public static byte SoftLight(byte backdrop, byte source) => Entries.ChannelBlends_SoftLight(backdrop, source);
        /// <summary>|b - s|.</summary>
        public static byte Difference(byte backdrop, byte source) => Entries.ChannelBlends_Difference(backdrop, source);
        /// <summary>b + s - 2bs / 255.</summary>
        public static byte Exclusion(byte backdrop, byte source) => Entries.ChannelBlends_Exclusion(backdrop, source);
        /// <summary>b divided by s, clamped to 255.</summary>
        public static byte Divide(byte backdrop, byte source) => Entries.ChannelBlends_Divide(backdrop, source);

        /// <summary>The divide formula's quotient whole, before it is clamped to a channel.</summary>
        public static uint DivideUnclamped(byte backdrop, byte source) => Entries.ChannelBlends_DivideUnclamped(backdrop, source);
    }
}

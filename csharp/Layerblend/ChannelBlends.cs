using LayerblendSharp.Native;

namespace LayerblendSharp
{
    /// <summary>
    /// Ten separable blend formulas on one 8-bit channel: backdrop first, source second. A pixel
    /// blend's colour channel equals its channel blend before the source-over step.
    /// </summary>
    public static class ChannelBlends
    {
        // Opens the library by path before any entry binds (see NativeLibrary).
        static ChannelBlends()
        {
            NativeLibrary.EnsureLoaded();
        }

        public static byte Multiply(byte backdrop, byte source) => Entries.ChannelBlends_Multiply(backdrop, source);
        public static byte Screen(byte backdrop, byte source) => Entries.ChannelBlends_Screen(backdrop, source);
        public static byte ColorDodge(byte backdrop, byte source) => Entries.ChannelBlends_ColorDodge(backdrop, source);
        public static byte ColorBurn(byte backdrop, byte source) => Entries.ChannelBlends_ColorBurn(backdrop, source);
        public static byte HardLight(byte backdrop, byte source) => Entries.ChannelBlends_HardLight(backdrop, source);
        public static byte SoftLight(byte backdrop, byte source) => Entries.ChannelBlends_SoftLight(backdrop, source);
        public static byte Difference(byte backdrop, byte source) => Entries.ChannelBlends_Difference(backdrop, source);
        public static byte Exclusion(byte backdrop, byte source) => Entries.ChannelBlends_Exclusion(backdrop, source);
        public static byte Divide(byte backdrop, byte source) => Entries.ChannelBlends_Divide(backdrop, source);

        /// <summary>The divide formula's quotient whole, before it is clamped to a channel.</summary>
        public static uint DivideUnclamped(byte backdrop, byte source) => Entries.ChannelBlends_DivideUnclamped(backdrop, source);
    }
}

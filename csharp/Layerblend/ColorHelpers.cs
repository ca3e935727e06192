using System;
using LayerblendSharp.Native;

namespace LayerblendSharp
{
    /// <summary>
    /// The single-precision colour helpers behind the non-separable modes, on unit colour values.
    /// </summary>
    public static unsafe class ColorHelpers
    {
        /// <summary>The luminosity of a colour.</summary>
        public static float Lum(float r, float g, float b) => Entries.ColorHelpers_Lum(r, g, b);

        /// <summary>The saturation of a colour: its largest component minus its smallest.</summary>
        public static float Sat(float r, float g, float b) => Entries.ColorHelpers_Sat(r, g, b);

        /// <summary>Brings a colour back into range while keeping its luminosity.</summary>
        public static void ClipColor(ref float r, ref float g, ref float b)
        {
            fixed (float* pr = &r, pg = &g, pb = &b) Entries.ColorHelpers_ClipColor(pr, pg, pb);
        }

        /// <summary>Gives a colour the luminosity <paramref name="lum"/>.</summary>
        public static void SetLum(ref float r, ref float g, ref float b, float lum)
        {
            fixed (float* pr = &r, pg = &g, pb = &b) Entries.ColorHelpers_SetLum(pr, pg, pb, lum);
        }

        /// <summary>Gives a colour the saturation <paramref name="sat"/>.</summary>
        public static void SetSat(ref float r, ref float g, ref float b, float sat)
        {
            fixed (float* pr = &r, pg = &g, pb = &b) Entries.ColorHelpers_SetSat(pr, pg, pb, sat);
        }

        /// <summary>The smaller of two values, as a reference to one of them (which one on a tie or NaN is the library's rule).</summary>
        public static ref float MinRef(ref float a, ref float b) => ref Select(ref a, ref b, Min);

        /// <summary>The larger of two values, as a reference to one of them.</summary>
        public static ref float MaxRef(ref float a, ref float b) => ref Select(ref a, ref b, Max);

        delegate float* SelectEntry(float* a, float* b);
        static readonly SelectEntry Min = Entries.ColorHelpers_MinRef;
        static readonly SelectEntry Max = Entries.ColorHelpers_MaxRef;

        // The entry answers one of the two addresses; the caller gets back its own variable.
        static ref float Select(ref float a, ref float b, SelectEntry entry)
        {
            fixed (float* pa = &a, pb = &b)
            {
                float* chosen = entry(pa, pb);
                if (chosen == pa) return ref a;
                if (chosen == pb) return ref b;
            }
            throw new InvalidOperationException("the library chose neither value");
        }
    }
}

using System;
using System.Collections.Generic;
using System.Text;

namespace LayerblendSharp.Tests
{
    /// <summary>
    /// The determinism workload of the C++ suite (tests/support/workload.h), case for case: the
    /// same generators, seeds and draws, so that the results fold into the committed digests.
    /// </summary>
    internal static class Workload
    {
        internal const int Chunks = 64;

        /// <summary>SplitMix64, the same sequence everywhere.</summary>
        internal sealed class Rng
        {
            ulong s;
            internal Rng(ulong seed) { s = seed; }

            internal ulong Next()
            {
                ulong z = s += 0x9E3779B97F4A7C15ul;
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ul;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBul;
                return z ^ (z >> 31);
            }

            internal uint Below(uint n) => (uint)(Next() % n);
            internal int Between(int lo, int hi) => lo + (int)Below((uint)(hi - lo + 1));
            internal bool OneIn(uint n) => Below(n) == 0;
        }

        /// <summary>A 64-bit FNV-1a fold of 32-bit words, byte by byte from the lowest.</summary>
        internal sealed class Digest
        {
            internal ulong Value;
            internal static Digest New() => new Digest { Value = 0xcbf29ce484222325ul };

            internal void Add(uint word)
            {
                for (int i = 0; i < 4; ++i)
                {
                    Value ^= (word >> (8 * i)) & 0xFFu;
                    Value *= 0x100000001b3ul;
                }
            }

            internal void Add(ulong d)
            {
                Add((uint)d);
                Add((uint)(d >> 32));
            }

            internal void Add(float v) => Add(float.IsNaN(v) ? 0x7FC00000u : Bits(v));
            internal void Add(Pixel32 p) => Add(p.Word);
            internal void Add(IntRect r)
            {
                Add((uint)r.X); Add((uint)r.Y); Add((uint)r.Width); Add((uint)r.Height);
            }
        }

        internal static unsafe uint Bits(float v) => *(uint*)&v;
        internal static unsafe float FromBits(uint u) => *(float*)&u;

        static readonly uint[] SpecialFloats =
        {
            0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3F000000u, 0x7F800000u, 0xFF800000u,
            0x7FC00000u, 0xFFC00001u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0x3F800001u, 0x3F7FFFFFu,
            0x3E99999Au, 0x3F170A3Du, 0x3DE147AEu, 0x3B808081u,
        };

        internal static byte RandomChannel(Rng rng)
        {
            switch (rng.Below(8))
            {
                case 0: return 0;
                case 1: return 255;
                default: return (byte)rng.Next();
            }
        }

        internal static Pixel32 RandomPixel(Rng rng)
        {
            if (rng.OneIn(8)) return default(Pixel32);
            byte r = RandomChannel(rng), g = RandomChannel(rng), b = RandomChannel(rng), a = RandomChannel(rng);
            return new Pixel32(r, g, b, a);
        }

        internal static uint RandomChannelWord(Rng rng)
        {
            uint low = RandomChannel(rng);
            return rng.OneIn(2) ? low : ((uint)rng.Next() & 0xFFFFFF00u) | low;
        }

        internal static float RandomFloat(Rng rng)
        {
            switch (rng.Below(8))
            {
                case 0: return (float)(rng.Next() >> 40) * (1.0f / 16777216.0f);
                case 1: return (float)((int)(rng.Next() >> 40) - (1 << 23)) * (1.0f / 4194304.0f);
                case 2: return FromBits((uint)rng.Next());
                case 3: return FromBits(SpecialFloats[rng.Below((uint)SpecialFloats.Length)]);
                default: return (float)RandomChannel(rng) / 255.0f;
            }
        }

        internal static int RandomCoordinate(Rng rng)
        {
            switch (rng.Below(8))
            {
                case 0: return int.MinValue + rng.Between(0, 4);
                case 1: return int.MaxValue - rng.Between(0, 4);
                case 2: return (int)(uint)rng.Next();
                case 3: case 4: return rng.Between(-1000, 1000);
                default: return rng.Between(-8, 8);
            }
        }

        internal static IntRect RandomRect(Rng rng)
        {
            int x = RandomCoordinate(rng), y = RandomCoordinate(rng), w = RandomCoordinate(rng), h = RandomCoordinate(rng);
            return new IntRect(x, y, w, h);
        }

        internal static ulong CaseSeed(int tableIndex, int number) =>
            ((ulong)(tableIndex + 1) << 32) ^ (ulong)number ^ 0x6C62646967657374ul;

        /// <summary>One entry's digest and one check byte per chunk of cases, in hex.</summary>
        internal sealed class EntryFold
        {
            readonly int perChunk;
            internal Digest Entry = Digest.New();
            Digest chunk = Digest.New();
            internal readonly StringBuilder ChunkText = new StringBuilder();

            internal EntryFold(int cases) { perChunk = cases / Chunks; }

            internal void Add(int number, ulong caseDigest)
            {
                Entry.Add(caseDigest);
                chunk.Add(caseDigest);
                if ((number + 1) % perChunk != 0) return;
                ChunkText.Append((chunk.Value & 0xFF).ToString("x2"));
                chunk = Digest.New();
            }
        }

        internal static readonly int[] ModeValues =
        {
            -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1000, int.MinValue, int.MaxValue,
        };
    }
}

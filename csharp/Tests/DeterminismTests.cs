using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using LayerblendSharp.Native;
using NUnit.Framework;
using static LayerblendSharp.Tests.Workload;

namespace LayerblendSharp.Tests
{
    /// <summary>
    /// The determinism workload through the C# binding, mostly its typed API, reproducing the
    /// digests the C++ suite committed in tests/determinism_digest.inc: every result byte of
    /// every entry point, as seen from a managed host.
    /// </summary>
    [TestFixture]
    public unsafe class DeterminismTests
    {
        delegate byte ChannelFn(byte b, byte s);
        delegate float RgbFn(float r, float g, float b);
        delegate void RgbInPlaceFn(ref float r, ref float g, ref float b);
        delegate void RgbInPlaceValueFn(ref float r, ref float g, ref float b, float value);

        struct Committed
        {
            public ulong Digest;
            public string Chunks;
        }

        static Dictionary<string, Committed> Table(out ulong overall)
        {
            string path = Environment.GetEnvironmentVariable("LAYERBLEND_DIGEST_TABLE");
            Assert.IsNotNull(path, "LAYERBLEND_DIGEST_TABLE names tests/determinism_digest.inc");
            string text = File.ReadAllText(path);
            overall = Convert.ToUInt64(Regex.Match(text, @"kWorkloadDigest = 0x([0-9a-f]+)ull").Groups[1].Value, 16);
            var rows = new Dictionary<string, Committed>();
            foreach (Match m in Regex.Matches(text, "\\{\"(\\w+)\", 0x([0-9a-f]+)ull, \"([0-9a-f]*)\"\\}"))
                rows[m.Groups[1].Value] = new Committed { Digest = Convert.ToUInt64(m.Groups[2].Value, 16), Chunks = m.Groups[3].Value };
            return rows;
        }

        static T Method<T>(Type type, string name) where T : class =>
            (T)(object)Delegate.CreateDelegate(typeof(T), type.GetMethod(name, BindingFlags.Public | BindingFlags.Static));

        // The cases of one entry: how many, and one case's results folded into its digest.
        static Action<Rng, Workload.Digest> CaseRunner(string group, string op, EntryForm form, out int cases)
        {
            switch (form)
            {
                case EntryForm.Pixel:
                {
                    cases = 32768;
                    var mode = (BlendMode)Enum.Parse(typeof(BlendMode), op);
                    return (rng, d) =>
                    {
                        Pixel32 b = RandomPixel(rng), s = RandomPixel(rng);
                        rng.Next(); // the stale result the C++ case starts from
                        d.Add(Layerblend.Blend(mode, b, s));
                    };
                }
                case EntryForm.Channel:
                {
                    cases = 4096;
                    var f = Method<ChannelFn>(typeof(ChannelBlends), op);
                    return (rng, d) =>
                    {
                        uint b = RandomChannelWord(rng), s = RandomChannelWord(rng);
                        d.Add((uint)f((byte)b, (byte)s));
                    };
                }
                case EntryForm.Channel32:
                    cases = 4096;
                    return (rng, d) =>
                    {
                        uint b = RandomChannelWord(rng), s = RandomChannelWord(rng);
                        d.Add(ChannelBlends.DivideUnclamped((byte)b, (byte)s));
                    };
                case EntryForm.Rgb:
                {
                    cases = 4096;
                    var f = Method<RgbFn>(typeof(ColorHelpers), op);
                    return (rng, d) =>
                    {
                        float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
                        d.Add(f(r, g, b));
                    };
                }
                case EntryForm.RgbInPlace:
                {
                    cases = 4096;
                    var f = Method<RgbInPlaceFn>(typeof(ColorHelpers), op);
                    return (rng, d) =>
                    {
                        float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
                        f(ref r, ref g, ref b);
                        d.Add(r); d.Add(g); d.Add(b);
                    };
                }
                case EntryForm.RgbInPlaceValue:
                {
                    cases = 4096;
                    var f = Method<RgbInPlaceValueFn>(typeof(ColorHelpers), op);
                    return (rng, d) =>
                    {
                        float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
                        float value = RandomFloat(rng);
                        f(ref r, ref g, ref b, value);
                        d.Add(r); d.Add(g); d.Add(b);
                    };
                }
                case EntryForm.Select:
                {
                    cases = 4096;
                    bool min = op == "MinRef";
                    return (rng, d) =>
                    {
                        var v = new float[2];
                        v[0] = RandomFloat(rng);
                        v[1] = rng.OneIn(4) ? v[0] : RandomFloat(rng);
                        d.Add(Chosen(min, v));
                        d.Add(v[0]); d.Add(v[1]);
                    };
                }
                case EntryForm.Union:
                    cases = 4096;
                    return (rng, d) =>
                    {
                        IntRect target = RandomRect(rng), other = RandomRect(rng);
                        d.Add(Layerblend.Union(target, other));
                    };
                case EntryForm.Bounds:
                    cases = 2048;
                    return (rng, d) =>
                    {
                        var rects = new IntRect[rng.Between(1, 8)];
                        for (int i = 0; i < rects.Length; ++i) rects[i] = RandomRect(rng);
                        RandomRect(rng); // the stale output the C++ case starts from
                        d.Add(Layerblend.Bounds(rects));
                    };
                case EntryForm.Transparency:
                    cases = 2048;
                    return (rng, d) =>
                    {
                        var pixels = new Pixel32[rng.Between(0, 12)];
                        for (int i = 0; i < pixels.Length; ++i)
                        {
                            pixels[i] = RandomPixel(rng);
                            if (!rng.OneIn(6)) pixels[i].A = 0;
                        }
                        d.Add(Layerblend.IsFullyTransparent(pixels) ? 1u : 0u);
                    };
                case EntryForm.Flip:
                    cases = 1024;
                    return (rng, d) =>
                    {
                        int width = rng.Between(0, 7), height = rng.Between(0, 7);
                        var pixels = new Pixel32[width * height];
                        for (int i = 0; i < pixels.Length; ++i) pixels[i] = RandomPixel(rng);
                        if (pixels.Length == 0) rng.Between(-4, 4); // a length never looked at
                        Layerblend.FlipVertically(pixels, width, height);
                        foreach (Pixel32 p in pixels) d.Add(p);
                    };
                case EntryForm.ScaleAlpha:
                    cases = 2048;
                    return (rng, d) =>
                    {
                        var pixels = new Pixel32[rng.Between(0, 12)];
                        for (int i = 0; i < pixels.Length; ++i) pixels[i] = RandomPixel(rng);
                        float opacity = rng.OneIn(2) ? (float)rng.Between(0, 256) / 256.0f : RandomFloat(rng);
                        Layerblend.ScaleAlpha(pixels, opacity);
                        foreach (Pixel32 p in pixels) d.Add(p);
                    };
                case EntryForm.Composite:
                {
                    cases = 2048;
                    int number = 0;
                    return (rng, d) => CompositeCase(rng, d, number++);
                }
            }
            throw new ArgumentException("no cases for " + form);
        }

        // Which of the two values the helper's reference points at: 0, 1, or 2 for neither.
        static uint Chosen(bool min, float[] v)
        {
            fixed (float* pv = v)
            {
                float* pc;
                if (min)
                {
                    ref float c = ref ColorHelpers.MinRef(ref v[0], ref v[1]);
                    pc = &c;
                }
                else
                {
                    ref float c = ref ColorHelpers.MaxRef(ref v[0], ref v[1]);
                    pc = &c;
                }
                return pc == pv ? 0u : pc == pv + 1 ? 1u : 2u;
            }
        }

        // The cases go through the typed API in each of its row orders by turns, layers and
        // canvas alike: whatever the orders, the bytes are the library's.
        static void CompositeCase(Rng rng, Workload.Digest d, int number)
        {
            RowOrder layerRows = number % 2 == 0 ? RowOrder.BottomUp : RowOrder.TopDown;
            RowOrder canvasRows = number / 2 % 2 == 0 ? RowOrder.TopDown : RowOrder.BottomUp;
            int layers = rng.Between(1, 4);
            int extraRects = rng.OneIn(8) ? 1 : 0;
            uint firstMode = rng.Below((uint)ModeValues.Length);
            var stack = new Layer[layers];
            var rects = new IntRect[layers + extraRects];
            for (int i = 0; i < layers + extraRects; ++i)
            {
                int width = rng.OneIn(4) ? rng.Between(7, 24) : rng.Between(0, 6);
                int x = rng.Between(-4, 4), y = rng.Between(-4, 4);
                rects[i] = new IntRect(x, y, width, rng.Between(0, 6));
                if (i >= layers) continue;
                var mode = (BlendMode)ModeValues[(firstMode + 7u * (uint)i) % (uint)ModeValues.Length];
                var pixels = new Pixel32[rects[i].Width * rects[i].Height];
                for (int k = 0; k < pixels.Length; ++k) pixels[k] = rng.OneIn(4) ? default(Pixel32) : RandomPixel(rng);
                stack[i] = new Layer(pixels, rects[i], mode, rows: RowOrder.BottomUp);
            }
            if (extraRects == 0)
            {
                var typed = stack.Select(l => new Layer(InRows(l.Pixels.ToArray(), l.Rect, layerRows), l.Rect, l.Mode, rows: layerRows)).ToArray();
                using (Canvas canvas = Layerblend.CompositeLayers(typed, canvasRows))
                {
                    d.Add(canvas.Bounds);
                    d.Add((uint)canvas.Length);
                    IntRect b = canvas.Bounds;
                    for (int y = 0; y < b.Height; ++y)
                        for (int x = 0; x < b.Width; ++x) d.Add(canvas[b.X + x, b.Y + y]);
                }
                return;
            }
            // A rectangle past the last layer widens the canvas: only raw views express that.
            var pins = new System.Buffers.MemoryHandle[layers];
            var addresses = new ulong[layers];
            var modes = new int[layers];
            for (int i = 0; i < layers; ++i)
            {
                pins[i] = stack[i].Pixels.Pin();
                addresses[i] = (ulong)pins[i].Pointer;
                modes[i] = (int)stack[i].Mode;
            }
            CompositeResult result = new CompositeResult();
            fixed (ulong* a = addresses)
            fixed (IntRect* r = rects)
            fixed (int* m = modes)
            {
                NativeArray pv = Layerblend.View(a, layers), rv = Layerblend.View(r, rects.Length), mv = Layerblend.View(m, layers);
                RawEntries.CompositeLayers(&pv, &rv, &mv, &result);
            }
            foreach (var pin in pins) pin.Dispose();
            d.Add(result.Bounds);
            d.Add((uint)result.Pixels.Length);
            for (int i = 0; i < result.Pixels.Length; ++i) d.Add(((Pixel32*)result.Pixels.Buffer)[i]);
            Host.LayerblendHost.ReleaseOwned(ref result.Pixels);
        }

        // A layer's pixels, held bottom-up as the library reads them, in the given row order.
        internal static Pixel32[] InRows(Pixel32[] bottomUp, IntRect rect, RowOrder rows)
        {
            if (rows == RowOrder.BottomUp || rect.Width < 1 || rect.Height < 1) return bottomUp;
            var flipped = new Pixel32[bottomUp.Length];
            for (int k = 0; k < rect.Height; ++k)
                Array.Copy(bottomUp, (rect.Height - 1 - k) * rect.Width, flipped, k * rect.Width, rect.Width);
            return flipped;
        }

        [Test]
        public void WorkloadMatchesTheCommittedDigests()
        {
            Dictionary<string, Committed> table = Table(out ulong committedOverall);
            Assert.AreEqual(Entries.Count, table.Count, "a committed row per entry point");
            LiveCount before = LiveCount.Now();
            var overall = Workload.Digest.New();
            var differing = new List<string>();
            for (int index = 0; index < Entries.Count; ++index)
            {
                string name = Entries.ReadableNames[index];
                string[] parts = name.Split('_');
                Action<Rng, Workload.Digest> run = CaseRunner(parts[0], parts[1], Entries.Forms[index], out int cases);
                var fold = new EntryFold(cases);
                for (int i = 0; i < cases; ++i)
                {
                    var rng = new Rng(CaseSeed(index, i));
                    var digest = Workload.Digest.New();
                    run(rng, digest);
                    fold.Add(i, digest.Value);
                }
                overall.Add(fold.Entry.Value);
                Committed want = table[name];
                if (fold.Entry.Value == want.Digest && fold.ChunkText.ToString() == want.Chunks) continue;
                string have = fold.ChunkText.ToString();
                int chunk = 0;
                while (chunk * 2 + 2 <= Math.Min(have.Length, want.Chunks.Length) &&
                       string.CompareOrdinal(have, chunk * 2, want.Chunks, chunk * 2, 2) == 0) ++chunk;
                differing.Add($"{name}: digest 0x{fold.Entry.Value:x16}, committed 0x{want.Digest:x16}; " +
                              $"first differing chunk {chunk} (cases {chunk * (cases / Chunks)} to {(chunk + 1) * (cases / Chunks) - 1})");
            }
            Assert.IsEmpty(differing, string.Join("\n", differing));
            Assert.AreEqual(committedOverall, overall.Value, "the whole workload's digest");
            before.AssertUnchanged("the workload");
        }
    }
}

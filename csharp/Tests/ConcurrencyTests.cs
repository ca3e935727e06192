using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using LayerblendSharp.Host;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>
    /// Many threads in the library at once, each on its own data, with failures among the calls
    /// and the collector running beside them: every result equals the one computed alone, every
    /// failure arrives on its own thread, and nothing stays live.
    /// </summary>
    [TestFixture(FailureRoute.CallFrame)]
    [TestFixture(FailureRoute.ManagedUnwind)]
    public class ConcurrencyTests : RouteFixture
    {
        const int Threads = 8;
        const int Rounds = 150;
        public ConcurrencyTests(FailureRoute route) : base(route)
        {
        }

        static Layer[] Stack(int seed)
        {
            var rng = new Workload.Rng((ulong)seed * 7919u + 17u);
            var layers = new Layer[rng.Between(1, 4)];
            for (int i = 0; i < layers.Length; ++i)
            {
                var rect = new IntRect(rng.Between(-6, 6), rng.Between(-6, 6), rng.Between(1, 40), rng.Between(1, 9));
                var pixels = new Pixel32[rect.Width * rect.Height];
                for (int k = 0; k < pixels.Length; ++k) pixels[k] = Workload.RandomPixel(rng);
                layers[i] = new Layer(pixels, rect, (BlendMode)rng.Between(-1, 19));
            }
            return layers;
        }

        static unsafe void ReadForbidden(Pixel32[] pixels)
        {
            fixed (Pixel32* p = pixels)
            {
                NativeArray view = HostViews.Over(p, pixels.Length, 0, pixels.Length - 1);
                SafetyHandles.ForbidRead(view.Safety);
                try { RawEntries.IsFullyTransparent(&view); }
                finally { SafetyHandles.Release(view.Safety); }
            }
        }

        static Pixel32[] Flatten(Layer[] layers)
        {
            using (Canvas canvas = Layerblend.CompositeLayers(layers)) return canvas.Pixels.ToArray();
        }

        [Test]
        public void ThreadsAtOnceGetTheResultsOfOneThread()
        {
            const int Stacks = 32;
            Layer[][] stacks = Enumerable.Range(0, Stacks).Select(Stack).ToArray();
            Pixel32[][] want = stacks.Select(Flatten).ToArray();
            Pixel32 b = Px.Of(200, 100, 50, 180), s = Px.Of(20, 90, 250, 120);
            Pixel32[] blends = Enumerable.Range(0, 19).Select(m => Layerblend.Blend((BlendMode)m, b, s)).ToArray();
            LiveCount before = LiveCount.Now();

            var errors = new List<string>();
            bool done = false;
            var collector = new Thread(() => { while (!Volatile.Read(ref done)) { GC.Collect(); Thread.Sleep(1); } });
            collector.Start();
            var workers = Enumerable.Range(0, Threads).Select(t => new Thread(() =>
            {
                try
                {
                    for (int round = 0; round < Rounds; ++round)
                    {
                        int k = (t * 13 + round * 5) % Stacks;
                        if (!Flatten(stacks[k]).SequenceEqual(want[k])) throw new Exception($"stack {k} differs");
                        int m = (t + round) % 19;
                        if (Layerblend.Blend((BlendMode)m, b, s) != blends[m]) throw new Exception($"mode {m} differs");
                        switch (round % 4)
                        {
                            case 3:
                                // A host refusal is recorded on the refusing thread and thrown there.
                                var refused = Assert.Throws<InvalidOperationException>(() => ReadForbidden(stacks[k][0].Pixels.ToArray()));
                                if (!refused.Message.Contains("[WriteOnly]")) throw new Exception(refused.Message);
                                break;
                            case 0:
                                var e = Assert.Throws<IndexOutOfRangeException>(() => Layerblend.Bounds(new IntRect[0]));
                                if (e.Message != "Index 0 is out of range of '0' Length.") throw new Exception(e.Message);
                                break;
                            case 1:
                                using (Jobs.Enter())
                                {
                                    var j = Assert.Throws<InvalidOperationException>(() => Flatten(stacks[k]));
                                    if (j.Message != "Jobs can only create Temp memory") throw new Exception(j.Message);
                                }
                                break;
                            default:
                                var pixels = (Pixel32[])stacks[k][0].Pixels.ToArray();
                                Layerblend.FlipVertically(pixels, stacks[k][0].Rect.Width, stacks[k][0].Rect.Height);
                                Layerblend.FlipVertically(pixels, stacks[k][0].Rect.Width, stacks[k][0].Rect.Height);
                                if (!pixels.SequenceEqual(stacks[k][0].Pixels.ToArray())) throw new Exception("flip twice differs");
                                break;
                        }
                    }
                }
                catch (Exception e)
                {
                    lock (errors) errors.Add($"thread {t}: {e}");
                }
            })).ToArray();
            foreach (Thread w in workers) w.Start();
            foreach (Thread w in workers) w.Join();
            Volatile.Write(ref done, true);
            collector.Join();
            Assert.IsEmpty(errors, string.Join("\n", errors));
            before.AssertUnchanged("after the threads");
        }
    }
}

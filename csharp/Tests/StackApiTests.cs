using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.CompilerServices;
using LayerblendSharp.Host;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>
    /// The typed stack API: spans that outlive their canvas, row orders, opacity, layers from
    /// bytes, compositing into the caller's buffer, the row blend and the size checks.
    /// </summary>
    [TestFixture]
    public class StackApiTests
    {
        static Pixel32 P(int r, int g, int b, int a) => Px.Of(r, g, b, a);

        [MethodImpl(MethodImplOptions.NoInlining)]
        static Span<Pixel32> PixelsOfADroppedCanvas() =>
            Layerblend.CompositeLayers(new[] { new Layer(new[] { P(7, 8, 9, 255), P(1, 2, 3, 255) }, new IntRect(0, 0, 2, 1)) }).Pixels;

        static void CollectAndChurn()
        {
            for (int round = 0; round < 3; ++round)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                // New arrays, and new canvases from the host, where the old pixels lay.
                for (int i = 0; i < 200; ++i)
                {
                    var junk = new Pixel32[64];
                    for (int k = 0; k < junk.Length; ++k) junk[k] = P(56, 0, 0, 10);
                    Layerblend.CompositeLayers(new[] { new Layer(junk, new IntRect(0, 0, 8, 8)) }).Dispose();
                }
            }
        }

        [Test]
        public void ASpanOutlivesItsCanvasCollectedOrDisposed()
        {
            LiveCount before = LiveCount.Now();
            Span<Pixel32> dropped = PixelsOfADroppedCanvas();
            CollectAndChurn();
            Assert.AreEqual(P(7, 8, 9, 255), dropped[0]);
            Assert.AreEqual(P(1, 2, 3, 255), dropped[1]);

            Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(new[] { P(7, 8, 9, 255) }, new IntRect(3, 4, 1, 1)) });
            Span<Pixel32> kept = canvas.Pixels;
            Span<Pixel32> row = canvas.Row(0);
            canvas.Dispose();
            CollectAndChurn();
            Assert.AreEqual(P(7, 8, 9, 255), kept[0]);
            Assert.AreEqual(P(7, 8, 9, 255), row[0]);
            Assert.Throws<ObjectDisposedException>(() => { var unused = canvas.Pixels; });
            before.AssertUnchanged("canvases dropped and disposed");
        }

        // A random stack with wide and narrow layers, opacities and both row orders.
        static Layer[] RandomStack(Workload.Rng rng, out Layer[] libraryOrder)
        {
            var layers = new Layer[rng.Between(1, 5)];
            libraryOrder = new Layer[layers.Length];
            for (int i = 0; i < layers.Length; ++i)
            {
                var rect = new IntRect(rng.Between(-20, 20), rng.Between(-9, 9),
                                       rng.OneIn(3) ? rng.Between(0, 10) : rng.Between(60, 150), rng.Between(0, 12));
                var bottomUp = new Pixel32[rect.Width * rect.Height];
                for (int k = 0; k < bottomUp.Length; ++k) bottomUp[k] = Workload.RandomPixel(rng);
                var mode = (BlendMode)rng.Between(-1, 19);
                float opacity = rng.OneIn(2) ? 1f : rng.OneIn(4) ? 0f : (float)rng.Between(0, 1000) / 1000f;
                RowOrder rows = rng.OneIn(2) ? RowOrder.TopDown : RowOrder.BottomUp;
                layers[i] = new Layer(DeterminismTests.InRows(bottomUp, rect, rows), rect, mode, opacity, rows);
                // The same layer as the library takes it: its rows bottom-up, its alpha scaled.
                var scaled = (Pixel32[])bottomUp.Clone();
                if (opacity != 1f) Layerblend.ScaleAlpha(scaled, opacity);
                libraryOrder[i] = new Layer(scaled, rect, mode, rows: RowOrder.BottomUp);
            }
            return layers;
        }

        [Test]
        public void EveryRowOrderAndOpacityGivesTheLibrarysBytes()
        {
            var rng = new Workload.Rng(0x5eed2024);
            LiveCount before = LiveCount.Now();
            for (int round = 0; round < 120; ++round)
            {
                Layer[] layers = RandomStack(rng, out Layer[] libraryOrder);
                Pixel32[] want;
                IntRect bounds;
                using (Canvas reference = Layerblend.CompositeLayers(libraryOrder))
                {
                    want = reference.Pixels.ToArray();
                    bounds = reference.Bounds;
                }
                Assert.AreEqual(bounds, Layerblend.CanvasBounds(layers), $"round {round}");
                foreach (RowOrder canvasRows in new[] { RowOrder.TopDown, RowOrder.BottomUp })
                {
                    using (Canvas canvas = Layerblend.CompositeLayers(layers, canvasRows))
                    {
                        Assert.AreEqual(bounds, canvas.Bounds, $"round {round}, {canvasRows}");
                        for (int y = 0; y < bounds.Height; ++y)
                            for (int x = 0; x < bounds.Width; ++x)
                                if (canvas[bounds.X + x, bounds.Y + y] != want[y * bounds.Width + x])
                                    Assert.Fail($"round {round}, {canvasRows} canvas: pixel ({x}, {y}) is {canvas[bounds.X + x, bounds.Y + y]}, want {want[y * bounds.Width + x]}");
                    }
                    // Into a buffer with room to spare: the canvas, then the sentinels untouched.
                    var buffer = Enumerable.Repeat(P(1, 2, 3, 4), want.Length + 3).ToArray();
                    Assert.AreEqual(bounds, Layerblend.CompositeLayers(layers, buffer, canvasRows));
                    for (int y = 0; y < bounds.Height; ++y)
                    {
                        int row = canvasRows == RowOrder.TopDown ? y : bounds.Height - 1 - y;
                        CollectionAssert.AreEqual(new ArraySegment<Pixel32>(want, y * bounds.Width, bounds.Width),
                                                  new ArraySegment<Pixel32>(buffer, row * bounds.Width, bounds.Width),
                                                  $"round {round}, {canvasRows} buffer row {y}");
                    }
                    CollectionAssert.AreEqual(Enumerable.Repeat(P(1, 2, 3, 4), 3), buffer.Skip(want.Length));
                }
            }
            before.AssertUnchanged("the stacks");
        }

        [Test]
        public void OpacityIsCheckedAndLeavesTheCallersPixelsAlone()
        {
            Pixel32[] pixels = { P(10, 20, 30, 255), P(40, 50, 60, 200) };
            foreach (float bad in new[] { float.NaN, -0.01f, 1.01f, float.PositiveInfinity, float.NegativeInfinity })
            {
                var e = Assert.Throws<ArgumentOutOfRangeException>(() => new Layer(pixels, new IntRect(0, 0, 2, 1), opacity: bad));
                Assert.AreEqual("opacity", e.ParamName, bad.ToString());
                Assert.Throws<ArgumentOutOfRangeException>(() => new Layer(pixels, new IntRect(0, 0, 2, 1)).WithOpacity(bad));
            }
            Assert.AreEqual(1f, default(Layer).Opacity);
            // Multiply over the empty canvas copies the layer: its alpha scaled, truncated.
            var layer = new Layer(pixels, new IntRect(0, 0, 2, 1), BlendMode.Multiply, 0.5f);
            using (Canvas canvas = Layerblend.CompositeLayers(new[] { layer }))
                CollectionAssert.AreEqual(new[] { P(10, 20, 30, 127), P(40, 50, 60, 100) }, canvas.Pixels.ToArray());
            CollectionAssert.AreEqual(new[] { P(10, 20, 30, 255), P(40, 50, 60, 200) }, pixels);
        }

        [Test]
        public void LayersFromBytesWithStrideAndChannelOrder()
        {
            // Two rows of two pixels, 12 bytes apart: 4 bytes of padding after each row.
            byte[] rgba = { 1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99 };
            byte[] bgra = { 3, 2, 1, 4, 7, 6, 5, 8, 99, 99, 99, 99, 11, 10, 9, 12, 15, 14, 13, 16 };
            Pixel32[] want = { P(1, 2, 3, 4), P(5, 6, 7, 8), P(9, 10, 11, 12), P(13, 14, 15, 16) };
            foreach (var pair in new[] { (rgba, PixelOrder.Rgba), (bgra, PixelOrder.Bgra) })
            {
                byte[] bytes = pair.Item1;
                PixelOrder order = pair.Item2;
                Layer layer = Layer.FromBytes(bytes, 2, 2, 12, order, 5, 6, BlendMode.Screen, 0.25f);
                Assert.AreEqual(new IntRect(5, 6, 2, 2), layer.Rect);
                Assert.AreEqual(BlendMode.Screen, layer.Mode);
                Assert.AreEqual(0.25f, layer.Opacity);
                CollectionAssert.AreEqual(want, layer.Pixels.ToArray(), order.ToString());
                Layer bottomUp = Layer.FromBytes(new ReadOnlySpan<byte>(bytes), 2, 2, 12, order, rows: RowOrder.BottomUp);
                using (Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(bottomUp.Pixels, bottomUp.Rect, BlendMode.Multiply, rows: RowOrder.BottomUp) }))
                {
                    Assert.AreEqual(want[2], canvas[0, 0]);
                    var back = new byte[20];
                    canvas.CopyTo(back, 12, order, RowOrder.BottomUp);
                    CollectionAssert.AreEqual(bytes.Take(8), back.Take(8), order.ToString());
                    CollectionAssert.AreEqual(bytes.Skip(12).Take(8), back.Skip(12).Take(8), order.ToString());
                }
            }
            Assert.Throws<ArgumentOutOfRangeException>(() => Layer.FromBytes(rgba, 2, 2, 7, PixelOrder.Rgba));
            Assert.Throws<ArgumentOutOfRangeException>(() => Layer.FromBytes(rgba, -1, 2, 8, PixelOrder.Rgba));
            var shortBuffer = Assert.Throws<ArgumentException>(() => Layer.FromBytes(rgba, 2, 3, 12, PixelOrder.Rgba));
            Assert.AreEqual("bytes", shortBuffer.ParamName);
        }

        [Test]
        public void TheRowBlendIsThePixelBlendAtEveryIndex()
        {
            var rng = new Workload.Rng(77);
            LiveCount before = LiveCount.Now();
            foreach (int n in new[] { 0, 1, Layerblend.RowBlendMinimum - 1, Layerblend.RowBlendMinimum, 33, 257, 1000 })
            {
                Pixel32[] b = Enumerable.Range(0, n).Select(_ => Workload.RandomPixel(rng)).ToArray();
                Pixel32[] s = Enumerable.Range(0, n).Select(_ => Workload.RandomPixel(rng)).ToArray();
                foreach (int mode in Enumerable.Range(-1, 21).Concat(new[] { 1000 }))
                {
                    Pixel32[] want = Enumerable.Range(0, n).Select(i => Layerblend.Blend((BlendMode)mode, b[i], s[i])).ToArray();
                    var result = new Pixel32[n];
                    Layerblend.Blend((BlendMode)mode, b, s, result);
                    CollectionAssert.AreEqual(want, result, $"mode {mode}, {n} pixels");
                    // In place, over either input.
                    var inPlace = (Pixel32[])b.Clone();
                    Layerblend.Blend((BlendMode)mode, inPlace, s, inPlace);
                    CollectionAssert.AreEqual(want, inPlace, $"mode {mode}, {n} pixels over the backdrop");
                    inPlace = (Pixel32[])s.Clone();
                    Layerblend.Blend((BlendMode)mode, b, inPlace, inPlace);
                    CollectionAssert.AreEqual(want, inPlace, $"mode {mode}, {n} pixels over the source");
                    using (Jobs.Enter())
                    {
                        Layerblend.Blend((BlendMode)mode, b, s, result);
                        CollectionAssert.AreEqual(want, result, $"mode {mode}, {n} pixels in a job");
                    }
                }
            }
            var e = Assert.Throws<ArgumentException>(() => Layerblend.Blend(BlendMode.Normal, new Pixel32[3], new Pixel32[3], new Pixel32[2]));
            StringAssert.StartsWith("backdrop, source and result hold 3, 3 and 2 pixels", e.Message);
            before.AssertUnchanged("row blends");
        }

        static Layer Dot(int x, int y) => new Layer(new Pixel32[4], new IntRect(x, y, 2, 2));

        [Test]
        public void SizesTheLibraryCannotTakeAreRefusedByName()
        {
            LiveCount before = LiveCount.Now();
            var cases = new (Layer[] layers, Type type, string message)[]
            {
                (new[] { Dot(0, 0), new Layer(new Pixel32[12], new IntRect(0, 0, -3, -4)) }, typeof(ArgumentException),
                 "layer 1's rectangle (0,0,-3,-4) has a negative size"),
                (new[] { Dot(0, 0), Dot(20000, 20000) }, typeof(OutOfMemoryException),
                 "the canvas (0,0,20002,20002) needs 1,600,320,016 bytes, above the host's allocation limit of 1,073,741,824 bytes (TrackedMemory.Limit)"),
                (new[] { Dot(0, 0), Dot(65534, 65534) }, typeof(ArgumentException),
                 "the canvas (0,0,65536,65536) of this stack would hold 4,294,967,296 pixels; a canvas holds at most 2,147,483,647 (2^31 - 1)"),
                (new[] { Dot(0, 0), Dot(65534, 32767) }, typeof(ArgumentException),
                 "the canvas (0,0,65536,32769) of this stack would hold 2,147,549,184 pixels; a canvas holds at most 2,147,483,647 (2^31 - 1)"),
                (new[] { new Layer(new Pixel32[0], new IntRect(int.MaxValue, 0, 1, 0)) }, typeof(ArgumentException),
                 "layer 0's rectangle (2147483647,0,1,0) reaches past the 32-bit plane"),
            };
            foreach (var c in cases)
            {
                Exception e = Assert.Throws(c.type, () => Layerblend.CompositeLayers(c.layers).Dispose());
                StringAssert.StartsWith(c.message, e.Message);
                if (c.type == typeof(ArgumentException)) Assert.AreEqual("layers", ((ArgumentException)e).ParamName);
            }
            var small = Assert.Throws<ArgumentException>(() => Layerblend.CompositeLayers(new[] { Dot(0, 0), Dot(1, 1) }, new Pixel32[8]));
            StringAssert.StartsWith("the destination holds 8 pixels; the canvas (0,0,3,3) needs 9", small.Message);
            Assert.AreEqual("destination", small.ParamName);
            before.AssertUnchanged("refused sizes");
        }

        [Test]
        public void TheAllocationLimitIsTheHostsAndSettable()
        {
            Assert.AreEqual(TrackedMemory.DefaultLimit, TrackedMemory.Limit);
            Assert.Throws<ArgumentOutOfRangeException>(() => TrackedMemory.Limit = -1);
            try
            {
                TrackedMemory.Limit = 64;
                Layerblend.CompositeLayers(new[] { new Layer(new Pixel32[16], new IntRect(0, 0, 4, 4)) }).Dispose();
                var e = Assert.Throws<OutOfMemoryException>(() => Layerblend.CompositeLayers(new[] { new Layer(new Pixel32[20], new IntRect(0, 0, 5, 4)) }));
                StringAssert.Contains("80 bytes, above the host's allocation limit of 64 bytes", e.Message);
                // A buffer of the caller's own is no allocation of the host's.
                Layerblend.CompositeLayers(new[] { new Layer(new Pixel32[20], new IntRect(0, 0, 5, 4)) }, new Pixel32[20]);
            }
            finally
            {
                TrackedMemory.Limit = TrackedMemory.DefaultLimit;
            }
        }
    }
}

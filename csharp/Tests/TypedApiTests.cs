using System;
using System.Linq;
using LayerblendSharp.Host;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>The typed API on the cases a C# caller meets first, and against the per-pixel entries.</summary>
    [TestFixture]
    public class TypedApiTests
    {
        static Pixel32 P(int r, int g, int b, int a) => Px.Of(r, g, b, a);
        static Pixel32 Opaque(int n) => P(n, n + 1, n + 2, 255);

        // The library's own orders: layer rows from the largest y down, canvas rows by increasing
        // y; and the same stack in the other orders the typed API takes.
        [Test]
        public void RowOrdersOfLayersAndCanvas()
        {
            Pixel32[] p = Enumerable.Range(0, 6).Select(i => Opaque(10 * i)).ToArray();
            var rect = new IntRect(5, 7, 2, 3);
            Pixel32[] topDown = { p[4], p[5], p[2], p[3], p[0], p[1] };
            using (Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(p, rect, rows: RowOrder.BottomUp) }))
            {
                Assert.AreEqual(rect, canvas.Bounds);
                Assert.AreEqual(RowOrder.TopDown, canvas.Rows);
                CollectionAssert.AreEqual(topDown, canvas.Pixels.ToArray());
                CollectionAssert.AreEqual(new[] { p[2], p[3] }, canvas.Row(1).ToArray());
                Assert.AreEqual(p[1], canvas[6, 9]);
                Assert.Throws<ArgumentOutOfRangeException>(() => canvas.Row(3));
                var e = Assert.Throws<ArgumentOutOfRangeException>(() => { var unused = canvas[7, 9]; });
                Assert.AreEqual("x", e.ParamName);
                StringAssert.StartsWith("(7, 9) lies outside the canvas (5,7,2,3)", e.Message);
            }
            // Top-down layers by default, read as they are held.
            using (Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(topDown, rect) }))
                CollectionAssert.AreEqual(topDown, canvas.Pixels.ToArray());
            // A bottom-up canvas holds the rows the other way round; the indexer does not change.
            using (Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(topDown, rect) }, RowOrder.BottomUp))
            {
                Assert.AreEqual(rect, canvas.Bounds);
                CollectionAssert.AreEqual(p, canvas.Pixels.ToArray());
                Assert.AreEqual(p[1], canvas[6, 9]);
                Assert.AreEqual(p[4], canvas[5, 7]);
            }
        }

        [Test]
        public void LayersStackFromTheBottomAndEmptyOnesWidenTheCanvas()
        {
            Pixel32 red = P(255, 0, 0, 255), blue = P(0, 0, 255, 255), empty = default(Pixel32);
            var layers = new[]
            {
                new Layer(new[] { red, red, red, red }, new IntRect(0, 0, 2, 2)),
                new Layer(new[] { blue }, new IntRect(1, 1, 1, 1)),
                new Layer(new Pixel32[0], new IntRect(3, 0, 0, 5), BlendMode.Multiply),
            };
            using (Canvas canvas = Layerblend.CompositeLayers(layers))
            {
                Assert.AreEqual(new IntRect(0, 0, 3, 5), canvas.Bounds);
                CollectionAssert.AreEqual(new[] { red, red, empty, red, blue, empty }, canvas.Pixels.Slice(0, 6).ToArray());
                Assert.IsTrue(Layerblend.IsFullyTransparent(canvas.Pixels.Slice(6)));
            }
        }

        // The canvas pixel of a two-layer stack is the per-pixel blend of the top layer over the
        // bottom layer blended onto the empty canvas, for every mode value and seeded pixels;
        // rows wide enough for the vector row kernels.
        [Test]
        public void CompositeEqualsThePixelBlendsForEveryMode()
        {
            var rng = new Workload.Rng(20240611);
            const int W = 37, H = 3;
            foreach (int mode in Enumerable.Range(-1, 21).Concat(new[] { 1000, int.MinValue }))
            {
                Pixel32[] bottom = Enumerable.Range(0, W * H).Select(_ => Workload.RandomPixel(rng)).ToArray();
                Pixel32[] top = Enumerable.Range(0, W * H).Select(_ => Workload.RandomPixel(rng)).ToArray();
                var layers = new[]
                {
                    new Layer(bottom, new IntRect(0, 0, W, H), (BlendMode)rng.Between(0, 18)),
                    new Layer(top, new IntRect(0, 0, W, H), (BlendMode)mode),
                };
                using (Canvas canvas = Layerblend.CompositeLayers(layers))
                {
                    for (int i = 0; i < W * H; ++i)
                    {
                        Pixel32 under = Layerblend.Blend(layers[0].Mode, default(Pixel32), bottom[i]);
                        Pixel32 want = Layerblend.Blend((BlendMode)mode, under, top[i]);
                        Assert.AreEqual(want, canvas.Row(i / W)[i % W], $"mode {mode}, pixel {i}");
                    }
                }
            }
        }

        [TestCase(-1)]
        [TestCase(19)]
        [TestCase(1000)]
        public void ModesOutsideTheListBlendAsNormal(int mode)
        {
            Pixel32 b = P(200, 100, 50, 180), s = P(20, 90, 250, 120);
            Assert.AreEqual(Layerblend.Blend(BlendMode.Normal, b, s), Layerblend.Blend((BlendMode)mode, b, s));
        }

        [Test]
        public void ACanvasGoesBackToTheHostOnDispose()
        {
            LiveCount before = LiveCount.Now();
            Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(new[] { Opaque(1), Opaque(2) }, new IntRect(0, 0, 2, 1)) });
            Assert.Greater(TrackedMemory.LiveBlocks, 0);
            canvas.Dispose();
            canvas.Dispose();
            before.AssertUnchanged("disposed canvas");
            Assert.Throws<ObjectDisposedException>(() => { var unused = canvas.Pixels; });
        }

        [Test]
        public void ALayerShorterThanItsRectangleIsRefusedBeforeTheLibrary()
        {
            LiveCount before = LiveCount.Now();
            var e = Assert.Throws<ArgumentException>(() =>
                Layerblend.CompositeLayers(new[] { new Layer(new Pixel32[5], new IntRect(0, 0, 2, 3)) }));
            StringAssert.StartsWith("layer 0 covers 2 x 3 pixels but holds 5", e.Message);
            Assert.Throws<ArgumentNullException>(() => Layerblend.CompositeLayers(null));
            var empty = Assert.Throws<ArgumentException>(() => Layerblend.CompositeLayers(new Layer[0]));
            StringAssert.StartsWith("a layer stack needs at least one layer", empty.Message);
            before.AssertUnchanged("refused stack");
        }

        [Test]
        public void FlipScaleAndTransparency()
        {
            Pixel32[] image = { Opaque(1), Opaque(2), Opaque(3), Opaque(4), Opaque(5), Opaque(6) };
            Layerblend.FlipVertically(image, 3, 2);
            CollectionAssert.AreEqual(new[] { Opaque(4), Opaque(5), Opaque(6), Opaque(1), Opaque(2), Opaque(3) }, image);
            Layerblend.FlipVertically(image, 0, 2); // a zero side does nothing, whatever the length
            Assert.AreEqual(Opaque(4), image[0]);

            int[] alphas = { 255, 10, 200, 100, 77 };
            float[] opacities = { 0.5f, 0.7f, 2f, -0.5f, float.NaN };
            int[] wants = { 127, 7, 144, 206, 0 };
            for (int i = 0; i < alphas.Length; ++i)
            {
                int alpha = alphas[i], want = wants[i];
                float opacity = opacities[i];
                Pixel32[] one = { P(1, 2, 3, alpha) };
                Layerblend.ScaleAlpha(one, opacity);
                Assert.AreEqual(P(1, 2, 3, want), one[0], $"alpha {alpha} x {opacity}");
            }

            Assert.IsTrue(Layerblend.IsFullyTransparent(new Pixel32[0]));
            Assert.IsTrue(Layerblend.IsFullyTransparent(new[] { Pixel32.FromWord(0x00FFFFFF) }));
            Assert.IsFalse(Layerblend.IsFullyTransparent(new[] { default(Pixel32), Pixel32.FromWord(0x01000000) }));
        }

        [TestCase(0, 0, 10, 10, 5, 5, 10, 10, 0, 0, 15, 15)]
        [TestCase(0, 0, 10, 10, -5, 2, 3, 3, -5, 0, 15, 10)]
        [TestCase(0, 0, 10, 10, 20, 0, -5, 4, 0, 0, 20, 10)]
        [TestCase(10, 0, -5, 10, 12, 0, 1, 10, 10, 0, 3, 10)]
        public void UnionAndBounds(int x, int y, int w, int h, int ox, int oy, int ow, int oh, int rx, int ry, int rw, int rh)
        {
            var target = new IntRect(x, y, w, h);
            var other = new IntRect(ox, oy, ow, oh);
            Assert.AreEqual(new IntRect(rx, ry, rw, rh), Layerblend.Union(target, other));
            Assert.AreEqual(new IntRect(rx, ry, rw, rh), Layerblend.Bounds(new[] { target, other }));
            Assert.AreEqual(target, Layerblend.Bounds(new[] { target }));
        }

        [Test]
        public void MinRefAndMaxRefReferToTheCallersVariables()
        {
            float a = 0.25f, b = 0.75f;
            ColorHelpers.MinRef(ref a, ref b) = 0.125f;
            ColorHelpers.MaxRef(ref a, ref b) = 1.0f;
            Assert.AreEqual(0.125f, a);
            Assert.AreEqual(1.0f, b);

            float r = 0.9f, g = 0.2f, bl = 0.1f;
            ColorHelpers.SetLum(ref r, ref g, ref bl, 0.5f);
            Assert.AreEqual(0.5f, ColorHelpers.Lum(r, g, bl), 1e-6f);
        }
    }
}

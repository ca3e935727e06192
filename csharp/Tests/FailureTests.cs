using System;
using System.Collections.Generic;
using LayerblendSharp.Host;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>
    /// Every failure the library raises, through the typed API where a caller can reach it and
    /// through raw views where only a host's own views can: the .NET type, the exact message,
    /// nothing left live, many times over, on both failure routes.
    /// </summary>
    [TestFixture(FailureRoute.CallFrame)]
    [TestFixture(FailureRoute.ManagedUnwind)]
    public unsafe class FailureTests : RouteFixture
    {
        const int Repeats = 300;
        const string Advice =
            "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double " +
            "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements " +
            "from a job.";

        public FailureTests(FailureRoute route) : base(route)
        {
        }

        static readonly Pixel32[] Four = { Px.Of(1, 2, 3, 4), Px.Of(5, 6, 7, 8), Px.Of(9, 10, 11, 12), Px.Of(13, 14, 15, 16) };

        static Canvas Composite(params Layer[] layers) => Layerblend.CompositeLayers(layers);

        public struct Case
        {
            public string Name;
            public Type Type;
            public string Message;
            public Action Run;
            public override string ToString() => Name;
        }

        static Case C(string name, Type type, string message, Action run) =>
            new Case { Name = name, Type = type, Message = message, Run = run };

        static IEnumerable<Case> Cases()
        {
            yield return C("Bounds of no rectangles", typeof(IndexOutOfRangeException), "Index 0 is out of range of '0' Length.",
                () => Layerblend.Bounds(new IntRect[0]));
            yield return C("CompositeLayers of no layers", typeof(IndexOutOfRangeException), "Index 0 is out of range of '0' Length.",
                () => RawComposite(new ulong[0], new IntRect[0], new int[0], 0, 0, 0));
            yield return C("CompositeLayers of a negative area", typeof(ArgumentOutOfRangeException), "lengthLength must be >= 0",
                () => RawComposite(new ulong[] { 0 }, new[] { new IntRect(1, 2, -2, 2) }, new[] { 0 }, 1, 1, 1));
            yield return C("CompositeLayers inside a job", typeof(InvalidOperationException), "Jobs can only create Temp memory",
                () => { using (Jobs.Enter()) Composite(new Layer(Four, new IntRect(0, 0, 2, 2))).Dispose(); });
            yield return C("CompositeLayers without memory", typeof(ArgumentNullException), "destination",
                () => { TrackedMemory.FailNextAllocation(); CompositeFour(); });
            yield return C("a typed CompositeLayers without memory", typeof(OutOfMemoryException),
                "the host could not allocate the canvas (0,0,2,2) of 16 bytes",
                () => { TrackedMemory.FailNextAllocation(); Composite(new Layer(Four, new IntRect(0, 0, 2, 2))).Dispose(); });
            yield return C("FlipVertically inside a job", typeof(InvalidOperationException), "Jobs can only create Temp memory",
                () => { using (Jobs.Enter()) Layerblend.FlipVertically((Pixel32[])Four.Clone(), 2, 2); });
            yield return C("FlipVertically without memory", typeof(ArgumentNullException), "source",
                () => { TrackedMemory.FailNextAllocation(); Layerblend.FlipVertically((Pixel32[])Four.Clone(), 2, 2); });
            yield return C("FlipVertically of the wrong size", typeof(ArgumentOutOfRangeException),
                "width 3 and height 2 must be >= 0 and their product must equal length 4",
                () => Layerblend.FlipVertically((Pixel32[])Four.Clone(), 3, 2));
            yield return C("FlipVertically of a negative length", typeof(ArgumentOutOfRangeException), "lengthLength must be >= 0",
                () => { var p = (Pixel32[])Four.Clone(); int* size = stackalloc int[2]; size[0] = 2; size[1] = 2;
                        fixed (Pixel32* q = p) RawEntries.FlipVertically(q, -1, size); });
            yield return C("IsFullyTransparent of a narrowed view", typeof(IndexOutOfRangeException),
                "Index 0 is out of restricted IJobParallelFor range [2...2] in ReadWriteBuffer.\n" + Advice,
                () => WithView(10, 2, 2, v => RawEntries.IsFullyTransparent(v)));
            yield return C("ScaleAlpha past a narrowed view", typeof(IndexOutOfRangeException),
                "Index 3 is out of restricted IJobParallelFor range [0...2] in ReadWriteBuffer.\n" + Advice,
                () => WithView(10, 0, 2, v => RawEntries.ScaleAlpha(v, 0.5f)));
            yield return C("Bounds of a narrowed view", typeof(IndexOutOfRangeException),
                "Index 2 is out of restricted IJobParallelFor range [0...1] in ReadWriteBuffer.\n" + Advice,
                () => WithView(3, 0, 1, v => { IntRect b; RawEntries.Bounds(v, &b); }));
            yield return C("CompositeLayers with a short mode view", typeof(IndexOutOfRangeException),
                "Index 1 is out of range of '1' Length.", () => CompositeShortModes());
            yield return C("CompositeLayers of a layer without pixels", typeof(ArgumentNullException), "layerPixels",
                () => CompositeNullLayer());
            yield return C("FlipVertically whose scratch is disposed meanwhile", typeof(ObjectDisposedException),
                "The NativeArray has been disposed, it is not allowed to access it",
                () =>
                {
                    LayerblendHost.BeforeNextCall(HostService.IsDefaultValue,
                        () => SafetyHandles.MarkDisposed(SafetyHandles.LastCreated));
                    Layerblend.FlipVertically((Pixel32[])Four.Clone(), 2, 2);
                });
        }

        delegate void ViewCall(NativeArray* view);

        // A host view over 16-byte elements (rects, or four pixels each), narrowed to a range.
        static void WithView(int length, int min, int max, ViewCall call)
        {
            var elements = new IntRect[Math.Max(length, 1)];
            for (int i = 0; i < elements.Length; ++i) elements[i] = new IntRect(i, i, 1, 1);
            fixed (IntRect* e = elements)
            {
                NativeArray view = HostViews.Over(e, length, min, max);
                try { call(&view); }
                finally { SafetyHandles.Release(view.Safety); }
            }
        }

        // Two layers whose mode view holds one element: the second layer's mode is missing.
        static void CompositeShortModes()
        {
            var pixels = (Pixel32[])Four.Clone();
            fixed (Pixel32* p = pixels)
            {
                ulong[] addresses = { (ulong)p, (ulong)p };
                IntRect[] rects = { new IntRect(0, 0, 2, 2), new IntRect(0, 0, 0, 0) };
                int[] modes = { 0 };
                RawComposite(addresses, rects, modes, 2, 2, 1);
            }
        }

        static void CompositeFour()
        {
            var pixels = (Pixel32[])Four.Clone();
            fixed (Pixel32* p = pixels) RawComposite(new[] { (ulong)p }, new[] { new IntRect(0, 0, 2, 2) }, new[] { 0 }, 1, 1, 1);
        }

        static void CompositeNullLayer() => RawComposite(new ulong[] { 0 }, new[] { new IntRect(0, 0, 2, 2) }, new[] { 0 }, 1, 1, 1);

        internal static void RawComposite(ulong[] addresses, IntRect[] rects, int[] modes, int nPixels, int nRects, int nModes,
                                          Action<NativeArray[]> prepare = null)
        {
            fixed (ulong* a = addresses)
            fixed (IntRect* r = rects)
            fixed (int* m = modes)
            {
                var views = new[] { HostViews.Over(a, nPixels, 0, nPixels - 1), HostViews.Over(r, nRects, 0, nRects - 1), HostViews.Over(m, nModes, 0, nModes - 1) };
                try
                {
                    prepare?.Invoke(views);
                    var result = new CompositeResult();
                    fixed (NativeArray* v = views)
                        RawEntries.CompositeLayers(&v[0], &v[1], &v[2], &result);
                    LayerblendHost.ReleaseOwned(ref result.Pixels);
                }
                finally
                {
                    foreach (NativeArray view in views) SafetyHandles.Release(view.Safety);
                }
            }
        }

        [TestCaseSource(nameof(Cases))]
        public void RaisesItsExceptionAndLeavesNothingLive(Case c)
        {
            LiveCount before = LiveCount.Now();
            for (int i = 0; i < Repeats; ++i)
            {
                Exception e = Assert.Throws(c.Type, () => c.Run());
                Assert.AreEqual(c.Message, e.Message);
                before.AssertUnchanged(c.Name);
            }
        }

        // A refusal by the host's own check reaches the caller as the host's own exception,
        // also when it strikes after the canvas was created, which the library cannot give back.
        [Test]
        public void AHostRefusalArrivesAsTheHostsException()
        {
            LiveCount before = LiveCount.Now();
            for (int i = 0; i < Repeats; ++i)
            {
                var e = Assert.Throws<InvalidOperationException>(() => WithView(4, 0, 3, v =>
                {
                    SafetyHandles.ForbidRead(v->Safety);
                    RawEntries.IsFullyTransparent(v);
                }));
                Assert.AreEqual("The container has been declared as [WriteOnly], but you are reading from it.", e.Message);

                var own = new InvalidOperationException("refused by the host");
                LayerblendHost.BeforeNextCall(HostService.CheckRead, () => { throw own; });
                var pixels = (Pixel32[])Four.Clone();
                fixed (Pixel32* p = pixels)
                {
                    // The layer's pixel address is read after the canvas exists.
                    ulong address = (ulong)p;
                    Exception thrown = Assert.Catch(() => RawComposite(new[] { address }, new[] { new IntRect(0, 0, 2, 2) },
                        new[] { 0 }, 1, 1, 1, views => SafetyHandles.PassReadThroughHost(views[0].Safety)));
                    Assert.AreSame(own, thrown);
                }
                before.AssertUnchanged("host refusal");
            }
        }

        [Test]
        public void AFailedCallLeavesTheLibraryUsable()
        {
            Assert.Throws<IndexOutOfRangeException>(() => Layerblend.Bounds(new IntRect[0]));
            using (Canvas canvas = Composite(new Layer(Four, new IntRect(5, 7, 2, 2))))
            {
                Assert.AreEqual(new IntRect(5, 7, 2, 2), canvas.Bounds);
                Assert.AreEqual(Four[0], canvas[5, 7]);
            }
        }
    }

    /// <summary>Type names the library sends become the .NET types; others keep their name.</summary>
    [TestFixture]
    public class FailureMappingTests
    {
        [TestCase("System.IndexOutOfRangeException", typeof(IndexOutOfRangeException))]
        [TestCase("System.ArgumentOutOfRangeException", typeof(ArgumentOutOfRangeException))]
        [TestCase("System.ArgumentNullException", typeof(ArgumentNullException))]
        [TestCase("System.ArgumentException", typeof(ArgumentException))]
        [TestCase("System.InvalidOperationException", typeof(InvalidOperationException))]
        [TestCase("System.ObjectDisposedException", typeof(ObjectDisposedException))]
        [TestCase("System.NotSupportedException", typeof(LayerblendException))]
        [TestCase("", typeof(LayerblendException))]
        public void MapsTheTypeAndKeepsTheMessage(string typeName, Type type)
        {
            const string message = "destination";
            Exception e = Failures.Map(typeName, message);
            Assert.AreEqual(type, e.GetType());
            Assert.AreEqual(message, e.Message);
            if (e is LayerblendException l) Assert.AreEqual(typeName, l.TypeName);
        }
    }
}

using System;
using LayerblendSharp.Host;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>Initialisation: the resolver's part, and a resolver that fails part way.</summary>
    [TestFixture(FailureRoute.CallFrame)]
    [TestFixture(FailureRoute.ManagedUnwind)]
    public class InitialisationTests : RouteFixture
    {
        public InitialisationTests(FailureRoute route) : base(route)
        {
        }

        static readonly Pixel32[] Opaque = { Px.Of(10, 20, 30, 255), Px.Of(40, 50, 60, 0) };

        [Test]
        public void AsksForEveryServiceOfEveryEntryAndCanBeRepeated()
        {
            for (int i = 0; i < 3; ++i)
            {
                LayerblendHost.Initialize(Route);
                Assert.IsTrue(LayerblendHost.IsInitialized);
                Assert.AreEqual(Route, LayerblendHost.Route);
                Assert.AreEqual(42 * 13, LayerblendHost.ResolverCalls);
                Assert.IsFalse(Layerblend.IsFullyTransparent(Opaque));
            }
        }

        [TestCase(1)]
        [TestCase(200)]
        [TestCase(546)]
        public void AResolverFailingPartWayLeavesTheBindingUninitialisedUntilTheNextUse(int failingCall)
        {
            LayerblendHost.Initialize(Route);
            Pixel32 multiplied = Layerblend.Blend(BlendMode.Multiply, Opaque[0], Opaque[0]);
            LiveCount before = LiveCount.Now();

            var own = new InvalidOperationException("the engine cannot answer service lookups now");
            int calls = 0;
            Exception thrown = Assert.Catch(() => LayerblendHost.Initialize(Route, (name, answer) =>
            {
                if (++calls == failingCall) throw own;
                return answer;
            }));
            Assert.AreSame(own, thrown);
            Assert.AreEqual(failingCall, calls, "the library stops asking at the failure");
            Assert.IsFalse(LayerblendHost.IsInitialized);

            // The blends need no service and still work; an entry that needs one initialises
            // again first rather than running on a table half filled.
            Assert.AreEqual(multiplied, Layerblend.Blend(BlendMode.Multiply, Opaque[0], Opaque[0]));
            Assert.IsFalse(Layerblend.IsFullyTransparent(Opaque));
            Assert.IsTrue(LayerblendHost.IsInitialized);
            Assert.AreEqual(42 * 13, LayerblendHost.ResolverCalls);
            using (Canvas canvas = Layerblend.CompositeLayers(new[] { new Layer(Opaque, new IntRect(0, 0, 2, 1)) }))
                Assert.AreEqual(2, canvas.Length);
            before.AssertUnchanged("after the failed initialisation");
        }

        [Test]
        public void EveryNameAskedIsAServiceName()
        {
            var names = new System.Collections.Generic.List<string>();
            LayerblendHost.Initialize(Route, (name, answer) =>
            {
                names.Add(name);
                Assert.AreNotEqual(IntPtr.Zero, answer, name);
                return answer;
            });
            Assert.AreEqual(546, names.Count);
            for (int i = 0; i < names.Count; ++i)
                Assert.AreEqual(((HostService)(i % 13)).ToString(), ServiceShortName(names[i]), "call " + i);
        }

        // A service's full name as the host knows it, cut to the short name of its
        // HostService: "...AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected" -> "CheckRead".
        static string ServiceShortName(string name)
        {
            switch (name)
            {
                case "burst_abort": return "Abort";
                case "Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_IsExecutingJob": return "IsExecutingJob";
            }
            string op = name.Substring(name.LastIndexOf(':') + 1);
            op = op.Replace("AndThrowNoEarlyOut_Injected", "").Replace("AndThrow_Injected", "").Replace("_Injected", "");
            return op;
        }
    }
}

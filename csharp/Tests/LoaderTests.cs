using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using LayerblendSharp.Native;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>The native files' names and the folders searched, for every platform the package ships for.</summary>
    [TestFixture]
    public class LoaderTests
    {
        [TestCase("Windows", Architecture.Arm64, "win-arm64", "layerblend.dll", "layerblend_callframe.dll")]
        [TestCase("Windows", Architecture.X64, "win-x64", "layerblend.dll", "layerblend_callframe.dll")]
        [TestCase("Linux", Architecture.X64, "linux-x64", "liblayerblend.so", "liblayerblend_callframe.so")]
        [TestCase("Linux", Architecture.Arm64, "linux-arm64", "liblayerblend.so", "liblayerblend_callframe.so")]
        [TestCase("OSX", Architecture.Arm64, "osx-arm64", "liblayerblend.dylib", "liblayerblend_callframe.dylib")]
        public void NamesTheFilesOfEachPlatform(string os, Architecture cpu, string rid, string library, string frame)
        {
            Platform p = Platform.Of(OSPlatform.Create(os.ToUpperInvariant()), cpu);
            Assert.IsNotNull(p);
            Assert.AreEqual(rid, p.Rid);
            Assert.AreEqual(library, p.LibraryFile);
            Assert.AreEqual(frame, p.CallFrameFile);
        }

        [Test]
        public void HasNoFilesForOtherProcessors()
        {
            Assert.IsNull(Platform.Of(OSPlatform.Linux, Architecture.X86));
            Assert.IsNull(Platform.Of(OSPlatform.Windows, Architecture.Arm));
            Assert.IsNull(Platform.Of(OSPlatform.Create("FREEBSD"), Architecture.X64));
        }

        [Test]
        public void LooksBesideTheAssemblyTheApplicationAndInThePackage()
        {
            Platform p = Platform.Of(OSPlatform.Linux, Architecture.X64);
            string package = Path.GetFullPath("/packages/layerblend/0.1.0");
            string lib = Path.Combine(package, "lib", "netstandard2.1");
            CollectionAssert.AreEqual(new[]
            {
                lib, Path.Combine(lib, "runtimes", "linux-x64", "native"),
                "/app", "/app/runtimes/linux-x64/native",
                Path.Combine(package, "runtimes", "linux-x64", "native"),
            }, p.Folders(lib, "/app").ToArray());
            // A single-file application's assembly has no folder of its own.
            CollectionAssert.AreEqual(new[] { "/app", "/app/runtimes/linux-x64/native" }, p.Folders("", "/app/").ToArray());
        }

        [Test]
        public void LoadedTheLibraryBesideTheAssembly()
        {
            string folder = Path.GetDirectoryName(typeof(Layerblend).Assembly.Location);
            Assert.AreEqual(Path.Combine(folder, "liblayerblend.so"), NativeLoader.LibraryPath);
        }
    }
}

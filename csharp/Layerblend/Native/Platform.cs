using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>
    /// What the native files are called on one platform, and where the binding looks for them:
    /// beside the assembly or the application, and under runtimes/&lt;rid&gt;/native there and in
    /// a NuGet package folder (the assembly in lib/netstandard2.1/, two levels below the package).
    /// </summary>
    internal sealed class Platform
    {
        /// <summary>The platforms the package ships for, and macOS, which it names but does not build.</summary>
        internal static readonly string[] Shipped = { "win-arm64", "win-x64", "linux-x64", "linux-arm64" };

        internal readonly OSPlatform Os;
        /// <summary>The runtime identifier, "win-arm64", "linux-x64", ...</summary>
        internal readonly string Rid;
        /// <summary>The library's file name: layerblend.dll, liblayerblend.so, liblayerblend.dylib.</summary>
        internal readonly string LibraryFile;
        /// <summary>The call frame's file name, named alike.</summary>
        internal readonly string CallFrameFile;

        Platform(OSPlatform os, string rid, string prefix, string suffix)
        {
            Os = os;
            Rid = rid;
            LibraryFile = prefix + Entries.Library + suffix;
            CallFrameFile = prefix + CallFrame.Library + suffix;
        }

        /// <summary>The platform of an operating system and a processor, or null for one the binding has no files for.</summary>
        internal static Platform Of(OSPlatform os, Architecture architecture)
        {
            string cpu = architecture == Architecture.X64 ? "x64" : architecture == Architecture.Arm64 ? "arm64" : null;
            if (cpu == null) return null;
            if (os == OSPlatform.Windows) return new Platform(os, "win-" + cpu, "", ".dll");
            if (os == OSPlatform.Linux) return new Platform(os, "linux-" + cpu, "lib", ".so");
            if (os == OSPlatform.OSX) return new Platform(os, "osx-" + cpu, "lib", ".dylib");
            return null;
        }

        /// <summary>This process's platform.</summary>
        /// <exception cref="PlatformNotSupportedException">The binding has no native files for it.</exception>
        internal static Platform Current()
        {
            OSPlatform os = RuntimeInformation.IsOSPlatform(OSPlatform.Windows) ? OSPlatform.Windows
                : RuntimeInformation.IsOSPlatform(OSPlatform.OSX) ? OSPlatform.OSX
                : RuntimeInformation.IsOSPlatform(OSPlatform.Linux) ? OSPlatform.Linux
                : OSPlatform.Create(RuntimeInformation.OSDescription);
            Platform p = Of(os, RuntimeInformation.ProcessArchitecture);
            if (p == null)
                throw new PlatformNotSupportedException(
                    $"layerblend has no native library for {RuntimeInformation.OSDescription} on {RuntimeInformation.ProcessArchitecture}; " +
                    $"it ships for {string.Join(", ", Shipped)}");
            return p;
        }

        /// <summary>
        /// The folders to look in, in order, without repeats: for the folder of the assembly and
        /// the application's base folder, the folder itself and its runtimes/&lt;rid&gt;/native;
        /// then the package's runtimes/&lt;rid&gt;/native two levels above the assembly. Either
        /// folder may be unknown (empty), as the assembly's is in a single-file application.
        /// </summary>
        internal IReadOnlyList<string> Folders(string assemblyFolder, string baseFolder)
        {
            var folders = new List<string>();
            string native = Path.Combine("runtimes", Rid, "native");
            foreach (string root in new[] { assemblyFolder, baseFolder })
            {
                if (string.IsNullOrEmpty(root)) continue;
                AddOnce(folders, root);
                AddOnce(folders, Path.Combine(root, native));
            }
            if (!string.IsNullOrEmpty(assemblyFolder))
                AddOnce(folders, Path.Combine(assemblyFolder, "..", "..", native));
            return folders;
        }

        static void AddOnce(List<string> folders, string folder)
        {
            folder = Path.GetFullPath(folder);
            string trimmed = folder.TrimEnd(Path.DirectorySeparatorChar, Path.AltDirectorySeparatorChar);
            if (trimmed.Length > 0 && trimmed[trimmed.Length - 1] != Path.VolumeSeparatorChar) folder = trimmed;
            if (!folders.Contains(folder)) folders.Add(folder);
        }
    }
}

using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>
    /// Finds the library and the call frame (see <see cref="Platform"/>), loads both by path
    /// with the platform's own loader, and looks symbols up by their exact names.
    /// </summary>
    /// <remarks>
    /// The [DllImport] declarations name the library without a folder. Once it is loaded by
    /// path, the system's loader answers that bare name with the same copy: Windows by module
    /// name, Linux by the library's soname, macOS by its install name. When neither file is in
    /// any of the folders, the system's own search (PATH, LD_LIBRARY_PATH, ...) gets the bare
    /// names, as it would for any [DllImport].
    /// </remarks>
    internal static class NativeLoader
    {
        static readonly object Gate = new object();
        static volatile bool loaded;
        static IntPtr library;
        static string libraryPath;
        static Loader loader;

        /// <summary>Whether both files are loaded.</summary>
        internal static bool IsLoaded => loaded;

        /// <summary>The library's file as loaded, or its bare name when the system found it.</summary>
        internal static string LibraryPath
        {
            get
            {
                EnsureLoaded();
                return libraryPath;
            }
        }

        /// <summary>Loads the call frame and the library unless done already.</summary>
        /// <exception cref="DllNotFoundException">Neither the folders nor the system have them.</exception>
        internal static void EnsureLoaded()
        {
            if (loaded) return;
            lock (Gate)
            {
                if (loaded) return;
                Platform platform = Platform.Current();
                Loader found = Loader.For(platform.Os);
                string assemblyFolder = "";
                try
                {
                    string location = typeof(NativeLoader).Assembly.Location;
                    if (!string.IsNullOrEmpty(location)) assemblyFolder = Path.GetDirectoryName(location);
                }
                catch (NotSupportedException)
                {
                    // A dynamic or in-memory assembly has no location.
                }
                IReadOnlyList<string> folders = platform.Folders(assemblyFolder, AppContext.BaseDirectory);
                string folder = null;
                foreach (string f in folders)
                {
                    if (File.Exists(Path.Combine(f, platform.LibraryFile)) && File.Exists(Path.Combine(f, platform.CallFrameFile)))
                    {
                        folder = f;
                        break;
                    }
                }
                string framePath = folder == null ? platform.CallFrameFile : Path.Combine(folder, platform.CallFrameFile);
                string path = folder == null ? platform.LibraryFile : Path.Combine(folder, platform.LibraryFile);
                // The call frame first: the library is usable only once both are in.
                Open(found, framePath, platform, folders);
                library = Open(found, path, platform, folders);
                libraryPath = path;
                loader = found;
                loaded = true;
            }
        }

        static IntPtr Open(Loader loader, string path, Platform platform, IReadOnlyList<string> folders)
        {
            IntPtr h = loader.Open(path, out string error);
            if (h != IntPtr.Zero) return h;
            throw new DllNotFoundException(
                $"cannot load {path} ({error}); layerblend looks for {platform.LibraryFile} and {platform.CallFrameFile} " +
                $"side by side in {string.Join(", ", folders)}, then on the system's library path");
        }

        /// <summary>The address of an exported symbol of the library, or zero.</summary>
        internal static IntPtr Symbol(string name)
        {
            EnsureLoaded();
            return loader.Symbol(library, name);
        }

        /// <summary>One platform's way to load a library and find its symbols.</summary>
        abstract class Loader
        {
            internal abstract IntPtr Open(string path, out string error);
            internal abstract IntPtr Symbol(IntPtr library, string name);

            static Loader windows, linux, mac;

            internal static Loader For(OSPlatform os) =>
                os == OSPlatform.Windows ? windows ?? (windows = new WindowsLoader())
                : os == OSPlatform.OSX ? mac ?? (mac = new MacLoader())
                : linux ?? (linux = new LinuxLoader());
        }

        sealed class WindowsLoader : Loader
        {
            [DllImport("kernel32", EntryPoint = "LoadLibraryW", CharSet = CharSet.Unicode, SetLastError = true)]
            static extern IntPtr LoadLibrary(string path);

            [DllImport("kernel32", EntryPoint = "GetProcAddress", CharSet = CharSet.Ansi, ExactSpelling = true)]
            static extern IntPtr GetProcAddress(IntPtr module, string name);

            internal override IntPtr Open(string path, out string error)
            {
                IntPtr h = LoadLibrary(path);
                error = h == IntPtr.Zero ? $"Windows error {Marshal.GetLastWin32Error()}" : null;
                return h;
            }

            internal override IntPtr Symbol(IntPtr library, string name) => GetProcAddress(library, name);
        }

        // dlopen and friends, from the C library of Linux or macOS.
        abstract class DlLoader : Loader
        {
            protected const int RtldNow = 2;
            protected abstract IntPtr DlOpen(string path);
            protected abstract IntPtr DlSym(IntPtr handle, string name);
            protected abstract IntPtr DlError();

            internal override IntPtr Open(string path, out string error)
            {
                IntPtr h = DlOpen(path);
                error = h == IntPtr.Zero ? Marshal.PtrToStringAnsi(DlError()) : null;
                return h;
            }

            internal override IntPtr Symbol(IntPtr library, string name) => DlSym(library, name);
        }

        sealed class LinuxLoader : DlLoader
        {
            [DllImport("libdl.so.2", EntryPoint = "dlopen")] static extern IntPtr Open(string path, int flags);
            [DllImport("libdl.so.2", EntryPoint = "dlsym")] static extern IntPtr Sym(IntPtr handle, string name);
            [DllImport("libdl.so.2", EntryPoint = "dlerror")] static extern IntPtr Error();

            protected override IntPtr DlOpen(string path) => Open(path, RtldNow);
            protected override IntPtr DlSym(IntPtr handle, string name) => Sym(handle, name);
            protected override IntPtr DlError() => Error();
        }

        sealed class MacLoader : DlLoader
        {
            [DllImport("libSystem.dylib", EntryPoint = "dlopen")] static extern IntPtr Open(string path, int flags);
            [DllImport("libSystem.dylib", EntryPoint = "dlsym")] static extern IntPtr Sym(IntPtr handle, string name);
            [DllImport("libSystem.dylib", EntryPoint = "dlerror")] static extern IntPtr Error();

            protected override IntPtr DlOpen(string path) => Open(path, RtldNow);
            protected override IntPtr DlSym(IntPtr handle, string name) => Sym(handle, name);
            protected override IntPtr DlError() => Error();
        }
    }
}

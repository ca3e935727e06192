using System;
using System.IO;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>
    /// Opens the library and the call frame beside this assembly, the same files every
    /// [DllImport] binds to, and finds symbols by their exact names.
    /// </summary>
    internal static class NativeLibrary
    {
        const int RtldNow = 2;
        const int RtldGlobal = 0x100;

        [DllImport("libdl.so.2", EntryPoint = "dlopen")]
        static extern IntPtr DlOpen(string path, int flags);

        [DllImport("libdl.so.2", EntryPoint = "dlsym")]
        static extern IntPtr DlSym(IntPtr handle, string name);

        [DllImport("libdl.so.2", EntryPoint = "dlerror")]
        static extern IntPtr DlError();

        static readonly object Gate = new object();
        static IntPtr library;

        /// <summary>
        /// The library beside this assembly. Mono looks there first when it binds a [DllImport],
        /// which it may do before any code of the binding runs, so that both find one file.
        /// </summary>
        internal static string LibraryPath => Path.Combine(AssemblyDirectory, Entries.Library);

        internal static string CallFramePath => Path.Combine(AssemblyDirectory, CallFrame.Library);

        static string AssemblyDirectory =>
            Path.GetDirectoryName(typeof(NativeLibrary).Assembly.Location) ?? ".";

        internal static void EnsureLoaded()
        {
            lock (Gate)
            {
                if (library != IntPtr.Zero) return;
                // The call frame first: the library is usable only once both are in.
                Open(CallFramePath);
                library = Open(LibraryPath);
            }
        }

        static IntPtr Open(string path)
        {
            IntPtr h = DlOpen(path, RtldNow | RtldGlobal);
            if (h == IntPtr.Zero)
                throw new DllNotFoundException($"cannot load {path}: {Marshal.PtrToStringAnsi(DlError())}");
            return h;
        }

        /// <summary>The address of an exported symbol of the library, or zero.</summary>
        internal static IntPtr Symbol(string name)
        {
            EnsureLoaded();
            return DlSym(library, name);
        }
    }
}

using System;

namespace LayerblendSharp.Host
{
    /// <summary>
    /// The per-thread "executing a host job" flag. The library refuses to allocate (and so to
    /// composite or flip) on a thread that runs a job.
    /// </summary>
    public static class Jobs
    {
        [ThreadStatic] static bool executing;

        /// <summary>Whether the calling thread is marked as running a host job.</summary>
        public static bool IsExecutingJob => executing;

        /// <summary>Marks the calling thread as running a host job until the scope is disposed.</summary>
        public static IDisposable Enter() => new Scope();

        sealed class Scope : IDisposable
        {
            readonly bool previous = executing;
            bool done;

            public Scope() { executing = true; }

            public void Dispose()
            {
                if (done) return;
                done = true;
                executing = previous;
            }
        }
    }
}

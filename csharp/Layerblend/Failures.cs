using System;

namespace LayerblendSharp
{
    /// <summary>
    /// A failure whose exception type the binding does not know. <see cref="TypeName"/> keeps the
    /// name the library or host gave, <see cref="Exception.Message"/> the message as it came.
    /// </summary>
    public sealed class LayerblendException : Exception
    {
        /// <summary>A failure of type <paramref name="typeName"/> with its message.</summary>
        public LayerblendException(string typeName, string message) : base(message)
        {
            TypeName = typeName;
        }

        /// <summary>The exception type name as raised, e.g. "System.SomeOtherException".</summary>
        public string TypeName { get; }
    }

    /// <summary>Turns a raised type name and message into the .NET exception of that type.</summary>
    public static class Failures
    {
        /// <summary>
        /// The exception for a failure: the real .NET type for the names the library raises
        /// (message kept exactly), else a <see cref="LayerblendException"/>.
        /// </summary>
        public static Exception Map(string typeName, string message)
        {
            // The argument exceptions take their first string as a parameter name and would
            // append it to Message; the text goes in as the message alone.
            switch (typeName)
            {
                case "System.IndexOutOfRangeException": return new IndexOutOfRangeException(message);
                case "System.ArgumentOutOfRangeException": return new ArgumentOutOfRangeException(null, message);
                case "System.ArgumentNullException": return new ArgumentNullException(null, message);
                case "System.ArgumentException": return new ArgumentException(message);
                case "System.InvalidOperationException": return new InvalidOperationException(message);
                case "System.ObjectDisposedException": return new ObjectDisposedException(message, (Exception)null);
                default: return new LayerblendException(typeName, message);
            }
        }
    }
}

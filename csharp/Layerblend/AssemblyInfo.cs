using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("Layerblend.Tests")]
